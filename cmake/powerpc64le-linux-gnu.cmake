# POWER, 64-bit little-endian. Runs under qemu-ppc64le.
set(CMAKE_SYSTEM_PROCESSOR ppc64le)
set(SUMWISE_CROSS_TRIPLE powerpc64le-linux-gnu)
set(SUMWISE_CROSS_MULTIARCH powerpc64le-linux-gnu)
set(SUMWISE_CROSS_EMULATOR qemu-ppc64le)
set(SUMWISE_DEB_ARCH ppc64el)
include(${CMAKE_CURRENT_LIST_DIR}/cross-linux.cmake)
