# Shared by the Linux cross toolchain files: Debian's cross compiler for
# SUMWISE_CROSS_TRIPLE, GoogleTest from the target's multiarch directory
# (libgtest-dev:ARCH) and libcrypto from the prefix that .ci/deps unpacks it
# into. With SUMWISE_CROSS_EMULATOR, the target's programs (tests, and the
# sumwise that they start) run through qemu-user on the target's libc.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${SUMWISE_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${SUMWISE_CROSS_TRIPLE}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${SUMWISE_CROSS_MULTIARCH})
set(OPENSSL_ROOT_DIR /opt/sumwise-cross/${SUMWISE_CROSS_TRIPLE})
if(SUMWISE_CROSS_EMULATOR)
    set(CMAKE_CROSSCOMPILING_EMULATOR /usr/bin/${SUMWISE_CROSS_EMULATOR} -L /usr/${SUMWISE_CROSS_TRIPLE})
endif()
