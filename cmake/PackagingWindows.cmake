# The Windows release archive, `cpack -G ZIP` in the Windows build (the
# `windows` workflow preset ends with it), sumwise-<version>-<abi>.zip:
# sumwise.exe, README.txt, the manual as text, sumwise.txt, and the licence,
# LICENSE.txt, at the top of the archive, the program stripped. The ABI is
# win64 or win32: SUMWISE_WINDOWS_ABI from the toolchain file, else the
# pointer size's. Everything here is the install component Windows, so the
# archive holds nothing else.
find_program(SUMWISE_GROFF groff REQUIRED)

set(text ${CMAKE_BINARY_DIR}/windows-text)
set(manual ${PROJECT_BINARY_DIR}/src/Sumwise/man/sumwise.1)  # configured with the version
add_custom_command(
    OUTPUT ${text}/sumwise.txt ${text}/README.txt ${text}/LICENSE.txt
    COMMAND ${CMAKE_COMMAND} -DGROFF=${SUMWISE_GROFF} -DMANUAL=${manual}
            -DREADME=${PROJECT_SOURCE_DIR}/packaging/windows/README.txt -DLICENSE=${PROJECT_SOURCE_DIR}/LICENSE
            -DOUT=${text} -P ${CMAKE_CURRENT_LIST_DIR}/WindowsText.cmake
    DEPENDS ${manual} ${PROJECT_SOURCE_DIR}/packaging/windows/README.txt ${PROJECT_SOURCE_DIR}/LICENSE
            ${CMAKE_CURRENT_LIST_DIR}/WindowsText.cmake
    COMMENT "Rendering the manual, the README and the licence as text")
add_custom_target(WindowsText ALL DEPENDS ${text}/sumwise.txt ${text}/README.txt ${text}/LICENSE.txt)

install(TARGETS sumwise_command RUNTIME DESTINATION . COMPONENT Windows)
install(FILES ${text}/sumwise.txt ${text}/README.txt ${text}/LICENSE.txt DESTINATION . COMPONENT Windows)

if(NOT SUMWISE_WINDOWS_ABI)
    if(CMAKE_SIZEOF_VOID_P EQUAL 4)
        set(SUMWISE_WINDOWS_ABI win32)
    else()
        set(SUMWISE_WINDOWS_ABI win64)
    endif()
endif()

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME sumwise)
set(CPACK_PACKAGE_VENDOR sumwise)
set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL Windows)
set(CPACK_ARCHIVE_WINDOWS_FILE_NAME sumwise-${PROJECT_VERSION}-${SUMWISE_WINDOWS_ABI})
set(CPACK_STRIP_FILES ON)
# The archive made again with fixed member times, modes and order, no owner.
set(CPACK_SUMWISE_SOURCE_DATE_EPOCH "${SUMWISE_SOURCE_DATE_EPOCH}")
find_program(SUMWISE_PYTHON python3)
set(CPACK_SUMWISE_PYTHON "${SUMWISE_PYTHON}")
set(CPACK_SUMWISE_ZIP_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/reproducible-zip.py)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/CPackEnvironment.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/ReproduciblePackage.cmake)

include(CPack)
