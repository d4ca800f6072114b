# POWER, 64-bit little-endian, with a double-double long double. Runs under
# qemu-ppc64le.
set(SUMWISE_TRIPLE powerpc64le-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/cross-linux.cmake)
