# IBM Z, 64-bit and big-endian. Runs under qemu-s390x.
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(SUMWISE_CROSS_TRIPLE s390x-linux-gnu)
set(SUMWISE_CROSS_MULTIARCH s390x-linux-gnu)
set(SUMWISE_CROSS_EMULATOR qemu-s390x)
set(SUMWISE_DEB_ARCH s390x)
include(${CMAKE_CURRENT_LIST_DIR}/cross-linux.cmake)
