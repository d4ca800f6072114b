# 32-bit ARM, hard-float (32-bit size_t, and off_t and time_t unless asked
# for 64 bits; alignment rules of its own). Runs under qemu-arm.
set(CMAKE_SYSTEM_PROCESSOR arm)
set(SUMWISE_CROSS_TRIPLE arm-linux-gnueabihf)
set(SUMWISE_CROSS_MULTIARCH arm-linux-gnueabihf)
set(SUMWISE_CROSS_EMULATOR qemu-arm)
set(SUMWISE_DEB_ARCH armhf)
# GCC's notes that the passing of some arguments changed in GCC 7.1: every
# part of the build comes from the one compiler.
set(CMAKE_CXX_FLAGS_INIT -Wno-psabi)
include(${CMAKE_CURRENT_LIST_DIR}/cross-linux.cmake)
