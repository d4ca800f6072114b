# cmake -DSOURCE=<sumwise source> -DWORK=<scratch> -DPROJECT=<tests/Consumer/Strict>
#       -DCXX=<compiler> -DNAME=<its name> -DGENERATOR=<generator>
#       -DCONFIG=<configuration> -P RunStrict.cmake
#
# The Strict project, which builds sumwise inside itself, with CXX and the
# warnings a careful parent turns into errors; then runs its program, which
# fails on a wrong digest. A guest's sources get the parent's flags, so a
# warning of either compiler in the engine or its header fails a parent's
# build. Without CXX on the machine the test is skipped, saying so.
include(${CMAKE_CURRENT_LIST_DIR}/Run.cmake)

if(NOT CXX OR NOT EXISTS "${CXX}")
    message(STATUS "no ${NAME} on this machine: skipped")
    return()
endif()
set(strict -Werror -Wall -Wextra -Wpedantic -Wconversion -Wsign-conversion -Wshadow -Wold-style-cast)
string(REPLACE ";" " " strict "${strict}")
file(REMOVE_RECURSE ${WORK})
run(${CMAKE_COMMAND} -S ${PROJECT} -B ${WORK} -G ${GENERATOR} -DCMAKE_BUILD_TYPE=${CONFIG}
    -DCMAKE_CXX_COMPILER=${CXX} "-DCMAKE_CXX_FLAGS=${strict}" -DSUMWISE_SOURCE=${SOURCE})
run(${CMAKE_COMMAND} --build ${WORK} --config ${CONFIG})
file(GLOB_RECURSE program ${WORK}/app ${WORK}/*/app)
run(${program})
message(STATUS "${NAME} ${strict}: the engine builds")
