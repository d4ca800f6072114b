# cmake -DSOURCE=<sumwise source> -DBUILD=<sumwise build> -DWORK=<scratch>
#       -DCXX=<compiler> -DGENERATOR=<generator> -DCONFIG=<configuration>
#       -DVERSION=<version> -P RunOtherCompiler.cmake
#
# sumwise with a compiler that is neither GCC nor Clang: CXX behind a script
# that defines the macro by which CMake knows the Intel compiler, so that
# CMake takes it for one. A configure of sumwise must stop at once, saying
# why, before it writes any build file; find_package(sumwise) in a project
# with that compiler must find no package, saying why, rather than leave the
# failure to the link.
include(${CMAKE_CURRENT_LIST_DIR}/Run.cmake)

file(REMOVE_RECURSE ${WORK})
set(other ${WORK}/other-c++)
file(WRITE ${WORK}/script/other-c++ "#!/bin/sh\nexec '${CXX}' -D__INTEL_COMPILER=2021 -D__INTEL_COMPILER_UPDATE=1 \"$@\"\n")
file(COPY ${WORK}/script/other-c++ DESTINATION ${WORK}
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# fails(EXPECTED COMMAND...): COMMAND must fail and print EXPECTED (blanks and
# line breaks taken as one space, as CMake wraps its messages).
function(fails expected)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
    string(REGEX REPLACE "[ \t\n]+" " " flat "${out}")
    string(FIND "${flat}" "${expected}" found)
    if(status EQUAL 0 OR found EQUAL -1)
        string(REPLACE ";" " " command "${ARGN}")
        message(FATAL_ERROR "expected a failure with \"${expected}\" (${status}): ${command}\n${out}")
    endif()
endfunction()

fails("sumwise builds with GCC or Clang only (its kernels are GNU extended asm), not with ${other} (Intel 2021.1.0)"
    ${CMAKE_COMMAND} -S ${SOURCE} -B ${WORK}/sumwise -G ${GENERATOR} -DCMAKE_BUILD_TYPE=${CONFIG}
    -DCMAKE_CXX_COMPILER=${other})
file(GLOB written ${WORK}/sumwise/Makefile ${WORK}/sumwise/build.ninja ${WORK}/sumwise/src)
if(written)
    message(FATAL_ERROR "the configure went on to write build files: ${written}")
endif()

run(${CMAKE_COMMAND} --install ${BUILD} --config ${CONFIG} --component Development --prefix ${WORK}/installed)
file(WRITE ${WORK}/project/CMakeLists.txt "\
cmake_minimum_required(VERSION 3.25)
project(OtherCompiler LANGUAGES CXX)
find_package(sumwise ${VERSION} CONFIG REQUIRED)
")
fails("sumwise's library is for GCC or Clang only (its kernels are GNU extended asm), not for ${other} (Intel"
    ${CMAKE_COMMAND} -S ${WORK}/project -B ${WORK}/project-build -G ${GENERATOR}
    -DCMAKE_CXX_COMPILER=${other} -DCMAKE_PREFIX_PATH=${WORK}/installed)
message(STATUS "another compiler: refused by the configure and by the package")
