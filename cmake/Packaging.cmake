# Packages built with CPack from the install rules. The command is the Runtime
# component (binary, manual page, copyright file); the engine library for other
# projects is the Development component. `cmake --install` installs both; the
# Debian package holds only Runtime.

install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright
    DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT Runtime)

set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "sumwise maintainers")
set(CPACK_PACKAGE_CONTACT "sumwise maintainers <maintainers@users.noreply.c-seed-e6b6cd9e.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION} of strings and files")
set(CPACK_PACKAGE_DESCRIPTION "\
sumwise prints the 128-bit MD5 message digest of RFC 1321 of a string given
on its command line or of a file, as 32 upper-case hexadecimal digits. It
also runs the test suite published with RFC 1321 and times its own engine.
.
MD5 is not collision resistant: use it to detect accidental changes, not
tampering.")
set(CPACK_STRIP_FILES ON)
# Whatever the umask of the machine that builds the package.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

if(NOT WIN32 AND SUMWISE_GZIP)
    # cpack (-G DEB): sumwise_<version>_<arch>.deb with the command alone.
    set(CPACK_GENERATOR DEB)
    set(CPACK_DEB_COMPONENT_INSTALL OFF)
    set(CPACK_INSTALL_CMAKE_PROJECTS
        "${CMAKE_BINARY_DIR};${PROJECT_NAME};Runtime;/"
        "${CMAKE_BINARY_DIR};${PROJECT_NAME};Debian;/")
    set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
    set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
    set(CPACK_DEBIAN_PACKAGE_SECTION utils)
    set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
    # Statically linked: no shared libraries to depend on.
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "")
    # What only the Debian package carries: the changelog that Debian wants
    # (dated by SOURCE_DATE_EPOCH when set, else by the time of configuring),
    # and lintian's override for the static binary, which is static on purpose.
    # Outside the default install.
    string(TIMESTAMP SUMWISE_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
    set(changelog ${CMAKE_BINARY_DIR}/packaging/changelog)
    configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog.in ${changelog} @ONLY)
    execute_process(COMMAND ${SUMWISE_GZIP} -9nkf ${changelog} COMMAND_ERROR_IS_FATAL ANY)
    install(FILES ${changelog}.gz DESTINATION ${CMAKE_INSTALL_DOCDIR}
        COMPONENT Debian EXCLUDE_FROM_ALL)
    install(FILES ${PROJECT_SOURCE_DIR}/packaging/lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME ${PROJECT_NAME}
        COMPONENT Debian EXCLUDE_FROM_ALL)

    # The architecture of the build, also when cross-compiling (CPack would
    # otherwise ask dpkg for the architecture of the machine it runs on).
    if(CMAKE_CROSSCOMPILING)
        string(TOLOWER "${CMAKE_SYSTEM_PROCESSOR}" processor)
        if(processor MATCHES "^(x86_64|amd64)$")
            set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE amd64)
        elseif(processor MATCHES "^i[3-6]86$")
            set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE i386)
        elseif(processor MATCHES "^(aarch64|arm64)$")
            set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
        elseif(processor MATCHES "^arm")
            set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE armhf)
        else()
            set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${processor})  # s390x, ppc64el, riscv64
        endif()
    endif()
endif()

include(CPack)
