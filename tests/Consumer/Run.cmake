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
