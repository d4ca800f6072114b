# RISC-V, 64-bit. Runs under qemu-riscv64. Not a release architecture of
# Debian 12, so there is no libgtest-dev or libssl for it: GoogleTest is built
# from /usr/src/googletest, and the tests take their reference digests from
# the host's md5sum instead of libcrypto.
set(CMAKE_SYSTEM_PROCESSOR riscv64)
set(SUMWISE_CROSS_TRIPLE riscv64-linux-gnu)
set(SUMWISE_CROSS_MULTIARCH riscv64-linux-gnu)
set(SUMWISE_CROSS_EMULATOR qemu-riscv64)
set(SUMWISE_DEB_ARCH riscv64)
set(SUMWISE_GTEST_SOURCE /usr/src/googletest)
set(SUMWISE_ORACLE_PROGRAM /usr/bin/md5sum)
include(${CMAKE_CURRENT_LIST_DIR}/cross-linux.cmake)
