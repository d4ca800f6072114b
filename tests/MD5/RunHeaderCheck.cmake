# cmake -DCXX=<compiler> "-DFLAGS=<the build's flags>" -DINCLUDE=<include dir>
#       -DSOURCE=<MD5HeaderCheck.cpp> -DSIZE_T_BYTES=<sizeof(std::size_t)>
#       -P RunHeaderCheck.cmake
#
# What the public header lets compile: lengths of types no wider than 32 bits
# bind to MD5Update's 32-bit form; a wider one, std::size_t among them where
# it is 64 bits, fails with a message that points to the span form; a mode
# before C++20 fails at once with the header's own message.
separate_arguments(flags UNIX_COMMAND "${FLAGS}")

# check(EXPECTED STANDARD DEFINE): compiles SOURCE with -std=STANDARD and
# -DDEFINE; EXPECTED is "compiles", or a text that the failure must print.
function(check expected standard define)
    execute_process(COMMAND ${CXX} ${flags} -std=${standard} -D${define} -I${INCLUDE} -fsyntax-only ${SOURCE}
        RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
    string(REGEX REPLACE "[ \t\n]+" " " flat "${out}")
    string(FIND "${flat}" "${expected}" found)
    if(expected STREQUAL "compiles")
        if(NOT status EQUAL 0)
            message(FATAL_ERROR "${define} with -std=${standard} does not compile:\n${out}")
        endif()
    elseif(status EQUAL 0 OR found EQUAL -1)
        message(FATAL_ERROR "${define} with -std=${standard}: expected a failure with \"${expected}\" (${status}):\n${out}")
    endif()
    message(STATUS "${define}, -std=${standard}: ${expected}")
endfunction()

set(span "MD5Update's length is 32 bits: for a wider count, pass the span alone, MD5Update(context, data.first(count))")
check(compiles c++20 CASE_HEADER)
check(compiles c++20 CASE_NARROW)
if(SIZE_T_BYTES GREATER 4)
    check("${span}" c++20 CASE_SIZE)
else()
    check(compiles c++20 CASE_SIZE)
endif()
check("${span}" c++20 CASE_WIDE)
check("<sumwise/MD5.h> needs C++20 and its <span>: compile with -std=c++20 or a later standard" c++17 CASE_HEADER)
