# cmake -DSOURCE=<sumwise source> -DWORK=<scratch> -DAPP=<tests/Consumer/FetchContent/app.cpp>
#       -DCXX=<compiler> -DGENERATOR=<generator> -DCONFIG=<configuration>
#       -DVERSION=<version> -DGIT=<git> -P RunFetchContent.cmake
#
# docs/library.md's FetchContent recipe, word for word: its CMakeLists.txt as
# the page has it (with configure_guest's messages and check around
# FetchContent_MakeAvailable), beside app.cpp and a source tarball of SOURCE under the
# release's name, sumwise_<VERSION>.orig.tar.gz. Builds and runs app, then
# requires that sumwise built the library alone (no command, no manual page)
# and that an install of the project holds app alone. Then the same build
# with SUMWISE_COMMAND and SUMWISE_INSTALL on: the command is built, runs,
# and is installed with its manual page, its copyright file and the
# library's files. Last, the recipe's configure with the sources of a git
# repository, the two ways FetchContent takes one.
include(${CMAKE_CURRENT_LIST_DIR}/Run.cmake)

file(REMOVE_RECURSE ${WORK})
set(app ${WORK}/app)
set(build ${WORK}/build)

# The recipe: the cmake block of the page that declares sumwise.
file(READ ${SOURCE}/docs/library.md page)
set(recipe "")
while(recipe STREQUAL "")
    string(FIND "${page}" "```cmake\n" start)
    if(start EQUAL -1)
        message(FATAL_ERROR "docs/library.md has no cmake block with FetchContent_Declare(sumwise")
    endif()
    math(EXPR start "${start} + 9")
    string(SUBSTRING "${page}" ${start} -1 page)
    string(FIND "${page}" "```" end)
    string(SUBSTRING "${page}" 0 ${end} block)
    string(SUBSTRING "${page}" ${end} -1 page)
    string(FIND "${block}" "FetchContent_Declare(sumwise" declares)
    if(NOT declares EQUAL -1)
        set(recipe "${block}")
    endif()
endwhile()
# The project's messages around sumwise, and its check that sumwise left its
# environment alone (configure_guest).
string(REPLACE "FetchContent_MakeAvailable(sumwise)\n" "message(STATUS \"guest: sumwise follows\")
FetchContent_MakeAvailable(sumwise)
message(STATUS \"guest: sumwise taken in\")
include(\${SUMWISE_GUEST_CHECK})\n" checked "${recipe}")
if(checked STREQUAL recipe)
    message(FATAL_ERROR "the recipe has no line FetchContent_MakeAvailable(sumwise):\n${recipe}")
endif()
file(WRITE ${app}/CMakeLists.txt "${checked}")
file(COPY ${APP} DESTINATION ${app})

# The release tarball's stand-in: what a build without the tests reads, under
# sumwise-<version>/ as in the orig tarball.
set(tree ${WORK}/tarball/sumwise-${VERSION})
foreach(part ${sumwise_parts})
    file(COPY ${SOURCE}/${part} DESTINATION ${tree})
endforeach()
run(${CMAKE_COMMAND} -E chdir ${WORK}/tarball
    ${CMAKE_COMMAND} -E tar czf ${app}/sumwise_${VERSION}.orig.tar.gz sumwise-${VERSION})

# Every file under DIR, relative to it, sorted, in the variable NAME.
function(files_under name dir)
    file(GLOB_RECURSE found RELATIVE ${dir} ${dir}/*)
    list(SORT found)
    set(${name} "${found}" PARENT_SCOPE)
endfunction()

# The build of the project, its run, and its install into PREFIX.
function(build_app prefix)
    configure_guest(${app} ${build} -G ${GENERATOR} -DCMAKE_BUILD_TYPE=${CONFIG}
        -DCMAKE_CXX_COMPILER=${CXX} ${ARGN})
    run(${CMAKE_COMMAND} --build ${build} --config ${CONFIG})
    file(GLOB_RECURSE program ${build}/app ${build}/*/app)
    run(${program})
    if(NOT out STREQUAL "MD5(\"abc\") = 900150983CD24FB0D6963F7D28E17F72\n")
        message(FATAL_ERROR "app printed:\n${out}")
    endif()
    run(${CMAKE_COMMAND} --install ${build} --config ${CONFIG} --prefix ${prefix})
endfunction()

# As the recipe stands: the library alone.
build_app(${WORK}/installed)
file(GLOB_RECURSE command ${build}/_deps/sumwise-build/*sumwise ${build}/_deps/sumwise-build/*sumwise.1*)
if(command)
    message(FATAL_ERROR "sumwise, a part of the project, built its command unasked:\n  ${command}")
endif()
files_under(installed ${WORK}/installed)
if(NOT installed STREQUAL "bin/app")
    message(FATAL_ERROR "the project's install holds files of sumwise's:\n  ${installed}")
endif()

# Asked for the command and the install rules.
build_app(${WORK}/asked -DSUMWISE_COMMAND=ON -DSUMWISE_INSTALL=ON)
# The project's own library folder (GNUInstallDirs: lib, lib64, ...).
file(STRINGS ${build}/CMakeCache.txt LIBDIR REGEX "^CMAKE_INSTALL_LIBDIR:")
string(REGEX REPLACE "^[^=]*=" "" LIBDIR "${LIBDIR}")
expect_installed(${WORK}/asked ${LIBDIR} bin/app)
run(${WORK}/asked/bin/sumwise -sabc)
# The line ends in CR LF, which execute_process hands on as LF.
string(REPLACE "\r" "" out "${out}")
if(NOT out STREQUAL "MD5(\"abc\") = 900150983CD24FB0D6963F7D28E17F72\n")
    message(FATAL_ERROR "the installed sumwise -sabc printed:\n${out}")
endif()

message(STATUS "FetchContent: the library alone, and the command when asked")

# The sources of a git repository instead of the tarball, whose history has a
# date: through CMake's FETCHCONTENT_SOURCE_DIR_SUMWISE, then the recipe
# with GIT_REPOSITORY in place of URL. A configure is enough: the guest's
# dates are settled there.
set(repository ${WORK}/repository)
git_copy(${repository} ${SOURCE})
configure_guest(${app} ${WORK}/source-dir -G ${GENERATOR} -DCMAKE_CXX_COMPILER=${CXX}
    -DFETCHCONTENT_SOURCE_DIR_SUMWISE=${repository})
string(REGEX REPLACE "\n    URL [^\n]*" "\n    GIT_REPOSITORY ${repository}\n    GIT_TAG main" cloned "${checked}")
if(cloned STREQUAL checked)
    message(FATAL_ERROR "the recipe has no URL line:\n${recipe}")
endif()
if(NOT GIT)
    message(STATUS "no git: no GIT_REPOSITORY")
    return()
endif()
file(WRITE ${WORK}/cloned/CMakeLists.txt "${cloned}")
file(COPY ${APP} DESTINATION ${WORK}/cloned)
configure_guest(${WORK}/cloned ${WORK}/cloned-build -G ${GENERATOR} -DCMAKE_CXX_COMPILER=${CXX})
if(NOT EXISTS ${WORK}/cloned-build/_deps/sumwise-src/.git)
    message(FATAL_ERROR "FetchContent made no git clone of ${repository}")
endif()
message(STATUS "FetchContent: a guest with a git history leaves the project's environment alone")
