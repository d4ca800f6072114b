# Shared by the Linux cross toolchain files, which set SUMWISE_TRIPLE: the
# target's facts from its row of targets.txt, Debian's cross compiler for the
# triple, GoogleTest from the target's multiarch directory (libgtest-dev:ARCH)
# and libcrypto from the prefix that .ci/deps unpacks it into. With an
# emulator, the target's programs (tests, and the sumwise that they start) run
# through qemu-user on the target's libc; the emulator is kept in the cache,
# where .ci/same-bytes reads it too.
include(${CMAKE_CURRENT_LIST_DIR}/target-row.cmake)
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${SUMWISE_TARGET_PROCESSOR})
set(CMAKE_C_COMPILER ${SUMWISE_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${SUMWISE_TRIPLE}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${SUMWISE_TARGET_MULTIARCH})
set(SUMWISE_DEB_ARCH ${SUMWISE_TARGET_DEBIAN})
set(OPENSSL_ROOT_DIR /opt/sumwise-cross/${SUMWISE_TRIPLE})
if(SUMWISE_TARGET_EMULATOR)
    set(CMAKE_CROSSCOMPILING_EMULATOR /usr/bin/${SUMWISE_TARGET_EMULATOR} -L /usr/${SUMWISE_TRIPLE}
        CACHE STRING "Runs the target's programs here")
endif()
# Where Debian has no libraries for the target: GoogleTest from its sources,
# the reference digests from the host's md5sum, which qemu-user runs natively.
if(SUMWISE_TARGET_LIBS STREQUAL "none")
    set(SUMWISE_GTEST_SOURCE /usr/src/googletest)
    set(SUMWISE_ORACLE_PROGRAM /usr/bin/md5sum)
endif()
