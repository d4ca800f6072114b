# cmake -DGROFF=... -DMANUAL=... -DREADME=... -DLICENSE=... -DOUT=... -P WindowsText.cmake
# The manual page rendered as plain text, the README and the licence, with
# CR LF line ends for the Windows archive.
execute_process(COMMAND ${GROFF} -man -Tascii -P-cbou ${MANUAL}
                OUTPUT_VARIABLE manual RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "groff could not render ${MANUAL}")
endif()
file(READ ${README} readme)
file(READ ${LICENSE} license)
foreach(pair "manual;sumwise.txt" "readme;README.txt" "license;LICENSE.txt")
    list(GET pair 0 var)
    list(GET pair 1 name)
    string(REPLACE "\r\n" "\n" text "${${var}}")
    string(REPLACE "\n" "\r\n" text "${text}")
    file(WRITE ${OUT}/${name} "${text}")
endforeach()
