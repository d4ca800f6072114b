# cmake -DSOURCE=<sumwise source> -DWORK=<scratch> -DPROJECT=<tests/Consumer/Parent>
#       -DCXX=<compiler> -DGENERATOR=<generator> -DCONFIG=<configuration>
#       -DGIT=<git> -P RunParent.cmake
#
# Builds the parent project, which adds a git repository of the sumwise sources
# (git_copy) with add_subdirectory, and runs its program. sumwise as a part
# of another project leaves that project's packaging alone: no CPack
# configuration of its own in the parent's build tree, and its history's
# date in neither the parent's environment nor its messages
# (configure_guest). It builds the library alone; then, asked with
# SUMWISE_COMMAND, its command too, beside the parent's own target named
# sumwise.
include(${CMAKE_CURRENT_LIST_DIR}/Run.cmake)

file(REMOVE_RECURSE ${WORK})
set(clone ${WORK}/clone)
git_copy(${clone} ${SOURCE})
set(WORK ${WORK}/build)
configure_guest(${PROJECT} ${WORK} -G ${GENERATOR} -DCMAKE_BUILD_TYPE=${CONFIG}
    -DCMAKE_CXX_COMPILER=${CXX} -DSUMWISE_SOURCE=${clone})
run(${CMAKE_COMMAND} --build ${WORK} --config ${CONFIG})
if(EXISTS ${WORK}/CPackConfig.cmake)
    message(FATAL_ERROR "sumwise wrote a CPack configuration into the parent's build tree")
endif()
file(GLOB_RECURSE parent ${WORK}/Parent ${WORK}/*/Parent)
run(${parent})
message(STATUS "add_subdirectory: ${out}")
file(GLOB_RECURSE command ${WORK}/sumwise/*sumwise)
if(command)
    message(FATAL_ERROR "sumwise built its command unasked: ${command}")
endif()

configure_guest(${PROJECT} ${WORK} -DSUMWISE_COMMAND=ON)
run(${CMAKE_COMMAND} --build ${WORK} --config ${CONFIG})
file(GLOB_RECURSE command ${WORK}/sumwise/src/Sumwise/sumwise ${WORK}/sumwise/src/Sumwise/*/sumwise)
run(${command} -sabc)
# The line ends in CR LF, which execute_process hands on as LF.
string(REPLACE "\r" "" out "${out}")
if(NOT out STREQUAL "MD5(\"abc\") = 900150983CD24FB0D6963F7D28E17F72\n")
    message(FATAL_ERROR "the parent's build of sumwise -sabc printed:\n${out}")
endif()
message(STATUS "add_subdirectory, SUMWISE_COMMAND: the command too")
