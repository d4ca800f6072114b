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
