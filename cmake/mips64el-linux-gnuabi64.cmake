# MIPS, 64-bit little-endian (the n64 ABI). Runs under qemu-mips64el.
set(CMAKE_SYSTEM_PROCESSOR mips64el)
set(SUMWISE_CROSS_TRIPLE mips64el-linux-gnuabi64)
set(SUMWISE_CROSS_MULTIARCH mips64el-linux-gnuabi64)
set(SUMWISE_CROSS_EMULATOR qemu-mips64el)
set(SUMWISE_DEB_ARCH mips64el)
include(${CMAKE_CURRENT_LIST_DIR}/cross-linux.cmake)
