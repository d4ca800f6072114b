# The Windows release archive, `cpack -G ZIP` in the Windows build (the
# `windows` workflow preset ends with it): sumwise.exe, README.txt and the
# manual as text, sumwise.txt, at the top of the archive, the program
# stripped. Everything here is the install component Windows, so the archive
# holds nothing else.
find_program(SUMWISE_GROFF groff REQUIRED)

set(text ${CMAKE_BINARY_DIR}/windows-text)
set(manual ${PROJECT_BINARY_DIR}/src/Sumwise/man/sumwise.1)  # configured with the version
add_custom_command(
    OUTPUT ${text}/sumwise.txt ${text}/README.txt
    COMMAND ${CMAKE_COMMAND} -DGROFF=${SUMWISE_GROFF} -DMANUAL=${manual}
            -DREADME=${PROJECT_SOURCE_DIR}/packaging/windows/README.txt -DOUT=${text} -P ${CMAKE_CURRENT_LIST_DIR}/WindowsText.cmake
    DEPENDS ${manual} ${PROJECT_SOURCE_DIR}/packaging/windows/README.txt ${CMAKE_CURRENT_LIST_DIR}/WindowsText.cmake
    COMMENT "Rendering the manual and the README as text")
add_custom_target(WindowsText ALL DEPENDS ${text}/sumwise.txt ${text}/README.txt)

install(TARGETS sumwise RUNTIME DESTINATION . COMPONENT Windows)
install(FILES ${text}/sumwise.txt ${text}/README.txt DESTINATION . COMPONENT Windows)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME sumwise)
set(CPACK_PACKAGE_VENDOR sumwise)
set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL Windows)
set(CPACK_ARCHIVE_WINDOWS_FILE_NAME sumwise-${PROJECT_VERSION}-win64)
set(CPACK_STRIP_FILES ON)

include(CPack)
