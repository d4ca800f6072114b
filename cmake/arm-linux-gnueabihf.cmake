# 32-bit ARM, hard-float (32-bit size_t, and off_t and time_t unless asked
# for 64 bits; alignment rules of its own; a long double of 53 bits, so
# TrialSpeed.WholeNumberFormMatchesTheFloatingPointOne is skipped). Runs
# under qemu-arm.
set(SUMWISE_TRIPLE arm-linux-gnueabihf)
# GCC's notes that the passing of some arguments changed in GCC 7.1: every
# part of the build comes from the one compiler.
set(CMAKE_CXX_FLAGS_INIT -Wno-psabi)
include(${CMAKE_CURRENT_LIST_DIR}/cross-linux.cmake)
