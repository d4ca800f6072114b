# cmake -DSOURCE=<sumwise source> -DWORK=<scratch> -DPROJECT=<tests/Consumer/Strict>
#       -DCOMPILERS=<g++;clang++> -DGENERATOR=<generator> -DCONFIG=<configuration>
#       -P RunStrict.cmake
#
# The Strict project, which builds sumwise inside itself, with each of
# COMPILERS and the warnings a careful parent turns into errors; then runs
# its program, which fails on a wrong digest. A guest's sources get the
# parent's flags, so a warning of either compiler in the engine or its
# header fails a parent's build.
include(${CMAKE_CURRENT_LIST_DIR}/Run.cmake)

set(strict -Werror -Wall -Wextra -Wpedantic -Wconversion -Wsign-conversion -Wshadow -Wold-style-cast)
string(REPLACE ";" " " strict "${strict}")
file(REMOVE_RECURSE ${WORK})
foreach(cxx ${COMPILERS})
    if(NOT cxx OR NOT EXISTS ${cxx})
        message(FATAL_ERROR "no compiler ${cxx}: the test builds with both g++ and clang++ (.ci/deps installs them)")
    endif()
    get_filename_component(name ${cxx} NAME)
    set(build ${WORK}/${name})
    run(${CMAKE_COMMAND} -S ${PROJECT} -B ${build} -G ${GENERATOR} -DCMAKE_BUILD_TYPE=${CONFIG}
        -DCMAKE_CXX_COMPILER=${cxx} "-DCMAKE_CXX_FLAGS=${strict}" -DSUMWISE_SOURCE=${SOURCE})
    run(${CMAKE_COMMAND} --build ${build} --config ${CONFIG})
    file(GLOB_RECURSE program ${build}/app ${build}/*/app)
    run(${program})
    message(STATUS "${name} ${strict}: the engine builds")
endforeach()
