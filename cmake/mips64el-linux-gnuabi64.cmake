# MIPS, 64-bit little-endian (the n64 ABI). Runs under qemu-mips64el.
set(SUMWISE_TRIPLE mips64el-linux-gnuabi64)
include(${CMAKE_CURRENT_LIST_DIR}/cross-linux.cmake)
