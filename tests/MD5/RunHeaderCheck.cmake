# cmake -DCXX=<compiler> "-DFLAGS=<the build's flags>" -DINCLUDE=<include dir>
#       -DSOURCE=<MD5HeaderCheck.cpp> -DSIZE_T_BYTES=<sizeof(std::size_t)>
#       -P RunHeaderCheck.cmake
#
# What the public header lets compile: integer lengths of types no wider than
# 32 bits bind to MD5Update's 32-bit form; a wider one (std::size_t among them
# where it is 64 bits, __int128 in a strict mode and in GNU's), bool, a
# character type, floating point and std::atomic fail with a message that
# points to the span form; a dropped MD5Init handle is an error where the
# unused result is one; a mode before C++20 fails with the header's own
# message, its one error.
separate_arguments(flags UNIX_COMMAND "${FLAGS}")

# check(EXPECTED STANDARD DEFINE): compiles SOURCE with -std=STANDARD and
# -DDEFINE; EXPECTED is "compiles", or a text that the failure must print.
function(check expected standard define)
    execute_process(COMMAND ${CXX} ${flags} -std=${standard} -Werror=unused-result -D${define} -I${INCLUDE}
        -fsyntax-only ${SOURCE}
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
set(refused WIDE BOOL CHAR BYTE FLOAT ATOMIC)
if(SIZE_T_BYTES GREATER 4)
    list(APPEND refused INT128)  # a 64-bit target's type
endif()
foreach(standard c++20 gnu++20)
    foreach(case ${refused})
        check("${span}" ${standard} CASE_${case})
    endforeach()
endforeach()
check("ignoring return value" c++20 CASE_DROPPED)

# Before C++20: the header's message is the one error of the header alone.
set(needs "<sumwise/MD5.h> needs C++20 and its <span>: compile with -std=c++20 or a later standard")
check("${needs}" c++17 CASE_HEADER)
execute_process(COMMAND ${CXX} ${flags} -std=c++17 -I${INCLUDE} -fsyntax-only -x c++ -
    INPUT_FILE ${INCLUDE}/sumwise/MD5.h RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
string(REGEX MATCHALL "error:" errors "${out}")
list(LENGTH errors count)
if(NOT count EQUAL 1)
    message(FATAL_ERROR "the header alone with -std=c++17: ${count} errors, expected its one:\n${out}")
endif()
