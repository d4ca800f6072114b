# What makes two builds of one commit give the same bytes, wherever the clone
# is and whenever it is built: no build path in what is compiled, no link
# time in a Windows program, and one time for every dated thing, the time of
# the last commit.

# SOURCE_DATE_EPOCH (https://reproducible-builds.org/specs/source-date-epoch/)
# when the environment gives it, else the committer time of HEAD in a git
# checkout. Exported to this configure run, where string(TIMESTAMP) reads it
# (the Debian changelog's date), and kept in SUMWISE_SOURCE_DATE_EPOCH for
# the packaging, which stamps it on every archive member. Empty outside a
# checkout without the variable: the files are then dated as they are made.
# Only a build of its own makes packages: as a part of another project
# sumwise leaves that project's environment as it is (its string(TIMESTAMP),
# every child process of its configure) and says nothing about dates.
set(SUMWISE_SOURCE_DATE_EPOCH "")
if(PROJECT_IS_TOP_LEVEL)
    if(DEFINED ENV{SOURCE_DATE_EPOCH})
        set(SUMWISE_SOURCE_DATE_EPOCH "$ENV{SOURCE_DATE_EPOCH}")
    elseif(EXISTS ${PROJECT_SOURCE_DIR}/.git)
        find_package(Git QUIET)
        if(GIT_FOUND)
            execute_process(COMMAND ${GIT_EXECUTABLE} log -1 --format=%ct
                WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                OUTPUT_VARIABLE SUMWISE_SOURCE_DATE_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE
                RESULT_VARIABLE status ERROR_QUIET)
            if(NOT status EQUAL 0)
                set(SUMWISE_SOURCE_DATE_EPOCH "")
            endif()
        endif()
    endif()
    if(NOT SUMWISE_SOURCE_DATE_EPOCH MATCHES "^([0-9]+)?$")
        message(FATAL_ERROR "SOURCE_DATE_EPOCH is not a number of seconds: ${SUMWISE_SOURCE_DATE_EPOCH}")
    endif()
    if(SUMWISE_SOURCE_DATE_EPOCH STREQUAL "")
        message(STATUS "No SOURCE_DATE_EPOCH and no git history: packages are dated now, not reproducible")
    else()
        set(ENV{SOURCE_DATE_EPOCH} ${SUMWISE_SOURCE_DATE_EPOCH})
    endif()
endif()

# Paths in debug information and in __FILE__ relative to the source tree, so
# the folder of the clone leaves no trace. The build tree's option comes last,
# so it is the one applied to generated files when the build tree lies inside
# the source tree.
file(RELATIVE_PATH binary_in_source ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR})
if(binary_in_source MATCHES "^\\.\\./" OR IS_ABSOLUTE "${binary_in_source}")
    set(binary_in_source build)
endif()
add_compile_options(-ffile-prefix-map=${CMAKE_SOURCE_DIR}=.
                    -ffile-prefix-map=${CMAKE_BINARY_DIR}=./${binary_in_source})

# GNU ld writes the time of the link into a PE header unless told not to (or
# given SOURCE_DATE_EPOCH in the build's own environment, which a plain
# `cmake --build` does not have): the field stays zero, as it does in the
# reproducible builds of other toolchains.
if(WIN32)
    add_link_options(-Wl,--no-insert-timestamp)
endif()
