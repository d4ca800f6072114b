# 64-bit ARM. Runs under qemu-aarch64.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(SUMWISE_CROSS_TRIPLE aarch64-linux-gnu)
set(SUMWISE_CROSS_MULTIARCH aarch64-linux-gnu)
set(SUMWISE_CROSS_EMULATOR qemu-aarch64)
set(SUMWISE_DEB_ARCH arm64)
include(${CMAKE_CURRENT_LIST_DIR}/cross-linux.cmake)
