# 32-bit x86 (32-bit size_t, x87 long double, and off_t and time_t unless
# asked for 64 bits). Runs natively on an x86-64 kernel, on the i386
# architecture's libc and libstdc++.
set(SUMWISE_TRIPLE i686-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/cross-linux.cmake)
