# Shared by the Windows toolchain files, which set SUMWISE_TRIPLE: the
# target's facts from its row of targets.txt, Debian's mingw-w64 for the
# triple, programs run under wine. Every executable is linked statically, so
# it needs no DLL beyond the system's.
include(${CMAKE_CURRENT_LIST_DIR}/target-row.cmake)
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR ${SUMWISE_TARGET_PROCESSOR})
set(SUMWISE_WINDOWS_ABI ${SUMWISE_TARGET_WINDOWS})

# The posix thread model: GoogleTest needs std::mutex; winpthread, like the
# rest of the runtime, is linked in statically.
set(CMAKE_C_COMPILER ${SUMWISE_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${SUMWISE_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${SUMWISE_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${SUMWISE_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT -static)

# Debian has no GoogleTest for Windows: the tests build it from its sources.
set(SUMWISE_GTEST_SOURCE /usr/src/googletest)

# Tests run the .exe files under wine through tests/Windows/wine-run.py,
# which shows wine's error class and nothing else of its diagnostics, fails a
# run on any err:sync line and starts a program once more where wine could
# not start it; the same wine runs 32-bit programs (wine32) and 64-bit ones
# (wine64). Only the tests need it (tests/CMakeLists.txt insists on it); a
# release build does not. Debian's python3 first: it starts in a tenth of
# the time of a version manager's shim, once per test.
find_program(SUMWISE_WINE ${SUMWISE_TARGET_EMULATOR})
find_program(SUMWISE_WINE_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH)
find_program(SUMWISE_WINE_PYTHON python3)
if(SUMWISE_WINE AND SUMWISE_WINE_PYTHON)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${SUMWISE_WINE_PYTHON}
        ${CMAKE_CURRENT_LIST_DIR}/../tests/Windows/wine-run.py ${SUMWISE_WINE}
        CACHE STRING "Runs the target's programs here")
endif()
