# 64-bit ARM. Runs under qemu-aarch64.
set(SUMWISE_TRIPLE aarch64-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/cross-linux.cmake)
