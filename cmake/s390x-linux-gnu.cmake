# IBM Z, 64-bit and big-endian. Runs under qemu-s390x.
set(SUMWISE_TRIPLE s390x-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/cross-linux.cmake)
