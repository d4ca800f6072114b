# 32-bit ARM, hard-float (32-bit size_t, and off_t and time_t unless asked
# for 64 bits; alignment rules of its own). Runs under qemu-arm.
set(CMAKE_SYSTEM_PROCESSOR arm)
set(SUMWISE_CROSS_TRIPLE arm-linux-gnueabihf)
set(SUMWISE_CROSS_MULTIARCH arm-linux-gnueabihf)
set(SUMWISE_CROSS_EMULATOR qemu-arm)
set(SUMWISE_DEB_ARCH armhf)
include(${CMAKE_CURRENT_LIST_DIR}/cross-linux.cmake)
