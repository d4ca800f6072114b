# RISC-V, 64-bit. Runs under qemu-riscv64. Not a release architecture of
# Debian 12, so there is no libgtest-dev or libssl for it (libs "none" in
# targets.txt): GoogleTest is built from /usr/src/googletest, and the tests
# take their reference digests from the host's md5sum instead of libcrypto.
set(SUMWISE_TRIPLE riscv64-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/cross-linux.cmake)
