# 32-bit x86 (32-bit size_t, and off_t and time_t unless asked for 64 bits).
# Runs natively on an x86-64 kernel.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(SUMWISE_CROSS_TRIPLE i686-linux-gnu)
set(SUMWISE_CROSS_MULTIARCH i386-linux-gnu)
set(SUMWISE_DEB_ARCH i386)
include(${CMAKE_CURRENT_LIST_DIR}/cross-linux.cmake)
