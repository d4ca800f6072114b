# 64-bit Windows with Debian's mingw-w64 (g++-mingw-w64-x86-64), programs run
# under wine (wine64).
set(SUMWISE_TRIPLE x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
