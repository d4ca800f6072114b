# 32-bit Windows with Debian's mingw-w64 (g++-mingw-w64-i686), programs run
# under wine's 32-bit part (wine32).
set(SUMWISE_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
