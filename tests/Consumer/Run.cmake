# run(COMMAND...): runs COMMAND, its output in out; a failure ends the script
# with the command and its output.
function(run)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
    if(NOT status EQUAL 0)
        string(REPLACE ";" " " command "${ARGN}")
        message(FATAL_ERROR "failed (${status}): ${command}\n${out}")
    endif()
    set(out "${out}" PARENT_SCOPE)
endfunction()

# expect_installed(PREFIX LIBDIR [EXTRA...]): fails unless PREFIX holds
# exactly sumwise's whole install (the command, and of the engine its public
# header, archive and package files) and the EXTRA files.
function(expect_installed prefix libdir)
    file(GLOB_RECURSE files RELATIVE ${prefix} ${prefix}/*)
    list(TRANSFORM files REPLACE "sumwiseTargets-[a-z]+\\.cmake$" "sumwiseTargets-<config>.cmake")
    list(SORT files)
    set(expected
        ${ARGN}
        bin/sumwise
        include/sumwise/MD5.h
        ${libdir}/cmake/sumwise/sumwiseConfig.cmake
        ${libdir}/cmake/sumwise/sumwiseConfigVersion.cmake
        ${libdir}/cmake/sumwise/sumwiseTargets-<config>.cmake
        ${libdir}/cmake/sumwise/sumwiseTargets.cmake
        ${libdir}/libsumwise-md5.a
        ${libdir}/pkgconfig/sumwise.pc
        share/doc/sumwise/copyright
        share/man/man1/sumwise.1.gz
    )
    list(SORT expected)
    if(NOT files STREQUAL expected)
        message(FATAL_ERROR "installed files:\n  ${files}\nexpected:\n  ${expected}")
    endif()
endfunction()

# What a build of sumwise reads: the release tarball's folders and files.
set(sumwise_parts CMakeLists.txt LICENSE cmake include man packaging src)

# git_copy(DIR SOURCE): DIR becomes a git repository of one commit holding
# what a build of SOURCE reads (the working tree's files, committed or not),
# committed at 1000000000 seconds (2001), so that a date taken from its
# history stands out from the time of the test. Without GIT, a copy with no
# history.
function(git_copy dir source)
    file(REMOVE_RECURSE ${dir})
    foreach(part ${sumwise_parts})
        file(COPY ${source}/${part} DESTINATION ${dir})
    endforeach()
    if(NOT GIT)
        message(STATUS "no git: ${dir} is a copy without a history")
        return()
    endif()
    set(git ${GIT} -C ${dir} -c init.defaultBranch=main -c user.name=sumwise
        -c user.email=sumwise@example.invalid -c commit.gpgsign=false)
    run(${git} init --quiet)
    run(${git} add --all)
    run(${CMAKE_COMMAND} -E env "GIT_AUTHOR_DATE=1000000000 +0000" "GIT_COMMITTER_DATE=1000000000 +0000"
        ${git} commit --quiet --message copy)
endfunction()

# configure_guest(SOURCE BUILD ARGS...): configures the project at SOURCE,
# which takes sumwise in between its messages "guest: sumwise follows" and
# "guest: sumwise taken in" and then includes GuestCheck.cmake, with no
# SOURCE_DATE_EPOCH in its environment, whatever the test's. Fails when
# sumwise said anything in between, or when GuestCheck.cmake fails.
function(configure_guest source build)
    string(TIMESTAMP since "%s" UTC)
    run(${CMAKE_COMMAND} -E env --unset=SOURCE_DATE_EPOCH
        ${CMAKE_COMMAND} -S ${source} -B ${build} -DSUMWISE_GUEST_SINCE=${since}
        -DSUMWISE_GUEST_CHECK=${CMAKE_CURRENT_FUNCTION_LIST_DIR}/GuestCheck.cmake ${ARGN})
    set(follows "-- guest: sumwise follows\n")
    string(FIND "${out}" "${follows}" begin)
    string(FIND "${out}" "-- guest: sumwise taken in\n" end)
    if(begin EQUAL -1 OR end EQUAL -1)
        message(FATAL_ERROR "the configure of ${source} did not take sumwise in:\n${out}")
    endif()
    string(LENGTH "${follows}" length)
    math(EXPR begin "${begin} + ${length}")
    math(EXPR length "${end} - ${begin}")
    string(SUBSTRING "${out}" ${begin} ${length} said)
    if(NOT said STREQUAL "")
        message(FATAL_ERROR "sumwise, a part of ${source}, said:\n${said}")
    endif()
    set(out "${out}" PARENT_SCOPE)
endfunction()
