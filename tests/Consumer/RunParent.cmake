# cmake -DSOURCE=<sumwise source> -DWORK=<scratch> -DPROJECT=<tests/Consumer/Parent>
#       -DCXX=<compiler> -DGENERATOR=<generator> -DCONFIG=<configuration> -P RunParent.cmake
#
# Builds the parent project, which adds the sumwise source tree with
# add_subdirectory, and runs its program. sumwise as a part of another
# project leaves that project's packaging alone: no CPack configuration of
# its own in the parent's build tree.
include(${CMAKE_CURRENT_LIST_DIR}/Run.cmake)

file(REMOVE_RECURSE ${WORK})
run(${CMAKE_COMMAND} -S ${PROJECT} -B ${WORK} -G ${GENERATOR} -DCMAKE_BUILD_TYPE=${CONFIG}
    -DCMAKE_CXX_COMPILER=${CXX} -DSUMWISE_SOURCE=${SOURCE})
run(${CMAKE_COMMAND} --build ${WORK} --config ${CONFIG})
if(EXISTS ${WORK}/CPackConfig.cmake)
    message(FATAL_ERROR "sumwise wrote a CPack configuration into the parent's build tree")
endif()
file(GLOB_RECURSE parent ${WORK}/Parent ${WORK}/*/Parent)
run(${parent})
message(STATUS "add_subdirectory: ${out}")
