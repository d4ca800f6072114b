# cmake -DBUILD=<sumwise build> -DWORK=<scratch> -DPROJECT=<tests/Consumer/Project>
#       -DCXX=<compiler> -DGENERATOR=<generator> -DCONFIG=<configuration>
#       -DLIBDIR=<lib dir> -DVERSION=<version> -DPKG_CONFIG=<pkg-config>
#       -DTEST_DATA=<tests/Support> -P RunConsumer.cmake
#
# Installs the build into a scratch prefix, moves the installed tree elsewhere
# (nothing in it may point to where it was installed), checks that it holds
# exactly the public files, then builds and runs the outside project against
# it twice: with find_package, and with the flags that pkg-config gives.
# Besides the installed tree the project sees only its own sources and
# TEST_DATA, the directory of the expected digests (Vectors.h).

include(${CMAKE_CURRENT_LIST_DIR}/Run.cmake)

file(REMOVE_RECURSE ${WORK})
run(${CMAKE_COMMAND} --install ${BUILD} --config ${CONFIG} --prefix ${WORK}/installed)
set(prefix ${WORK}/moved)
file(RENAME ${WORK}/installed ${prefix})

expect_installed(${prefix} ${LIBDIR})

# find_package, through CMAKE_PREFIX_PATH.
run(${CMAKE_COMMAND} -S ${PROJECT} -B ${WORK}/cmake -G ${GENERATOR} -DCMAKE_BUILD_TYPE=${CONFIG}
    -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_PREFIX_PATH=${prefix} -DSUMWISE_EXPECTED_VERSION=${VERSION}
    -DSUMWISE_TEST_DATA=${TEST_DATA})
file(STRINGS ${WORK}/cmake/CMakeCache.txt found REGEX "^sumwise_DIR:")
if(NOT found STREQUAL "sumwise_DIR:PATH=${prefix}/${LIBDIR}/cmake/sumwise")
    message(FATAL_ERROR "find_package took another sumwise: ${found}")
endif()
run(${CMAKE_COMMAND} --build ${WORK}/cmake --config ${CONFIG})
file(GLOB_RECURSE consumer ${WORK}/cmake/Consumer ${WORK}/cmake/*/Consumer)
run(${consumer})
message(STATUS "find_package: ${out}")

# pkg-config, as a makefile would use it.
set(ENV{PKG_CONFIG_PATH} ${prefix}/${LIBDIR}/pkgconfig)
unset(ENV{PKG_CONFIG_LIBDIR})
run(${PKG_CONFIG} --modversion sumwise)
string(STRIP "${out}" modversion)
if(NOT modversion STREQUAL VERSION)
    message(FATAL_ERROR "pkg-config --modversion sumwise: ${modversion}, expected ${VERSION}")
endif()
run(${PKG_CONFIG} --cflags --libs sumwise libcrypto)
separate_arguments(flags UNIX_COMMAND "${out}")
run(${CXX} -std=c++20 -Wall -Wextra -Werror ${PROJECT}/Consumer.cpp ${PROJECT}/OpenSSLFirst.cpp
    -I${TEST_DATA} ${flags} -o ${WORK}/pkgconfig-consumer)
run(${WORK}/pkgconfig-consumer)
message(STATUS "pkg-config: ${out}")
