# Packages built with CPack from the install rules. The command is the Runtime
# component (binary, manual page, copyright file: src/Sumwise); the engine
# library for other projects is the Development component (src/MD5).
# `cmake --install` installs both; the Debian package holds only Runtime.

# The packages' metadata has one place, the Debian source package's files,
# which dpkg reads as they are: the copyright file (packaging/debian/copyright,
# installed with the command: src/Sumwise), the maintainer and the package
# sumwise's summary and description (packaging/debian/control).
file(READ ${PROJECT_SOURCE_DIR}/packaging/debian/control control)
string(REGEX MATCH "\nMaintainer: ([^\n]+)" found "${control}")
if(NOT found)
    message(FATAL_ERROR "packaging/debian/control: no Maintainer")
endif()
set(CPACK_PACKAGE_CONTACT "${CMAKE_MATCH_1}")
# The summary, then the description's lines, each without the one space that
# starts it in the control file.
string(FIND "${control}" "\nPackage: sumwise\n" at)
if(at GREATER -1)
    string(SUBSTRING "${control}" ${at} -1 stanza)
    string(REGEX MATCH "\nDescription: ([^\n]+)\n(( [^\n]*\n)+)" found "${stanza}")
endif()
if(at EQUAL -1 OR NOT found)
    message(FATAL_ERROR "packaging/debian/control: no Description of the package sumwise")
endif()
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${CMAKE_MATCH_1}")
string(REGEX REPLACE "(^|\n) " "\\1" description "${CMAKE_MATCH_2}")
string(REGEX REPLACE "\n$" "" CPACK_PACKAGE_DESCRIPTION "${description}")

set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "sumwise maintainers")
set(CPACK_STRIP_FILES ON)
# Whatever the umask of the machine that builds the package.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

if(SUMWISE_GZIP)
    # cpack (-G DEB): sumwise_<version>_<arch>.deb with the command alone.
    set(CPACK_GENERATOR DEB)
    set(CPACK_DEB_COMPONENT_INSTALL OFF)
    set(CPACK_INSTALL_CMAKE_PROJECTS
        "${CMAKE_BINARY_DIR};${PROJECT_NAME};Runtime;/"
        "${CMAKE_BINARY_DIR};${PROJECT_NAME};Debian;/")
    set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
    # sumwise_<version>_<arch>.deb: no Debian revision, which the builds of
    # the Debian source package (packaging/debian) have, so the release .deb
    # and theirs never share a name (docs/building.md, .ci/deb-check).
    set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
    set(CPACK_DEBIAN_PACKAGE_SECTION utils)
    set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
    # A static executable depends on no package. A dynamic one (SUMWISE_STATIC
    # off, or a sanitizer build) gets its Depends from dpkg-shlibdeps, which
    # needs the target's libraries installed: the host's, or a cross target's
    # through multiarch. A SUMWISE_STATIC build where the toolchain has no
    # static PIE (cmake/Hardening.cmake) is a PIE that needs libc alone: at
    # least the toolchain's glibc, whose symbols it was linked against.
    set(static_command FALSE)
    if(SUMWISE_STATIC AND NOT SUMWISE_SANITIZE AND SUMWISE_STATIC_EXECUTABLE)
        set(static_command TRUE)
    endif()
    if(static_command)
        set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
        set(CPACK_DEBIAN_PACKAGE_DEPENDS "")
        # CPack then says "CPACK_DEBIAN_PACKAGE_DEPENDS not set", which reads
        # like a fault: CPackEnvironment.cmake says first that it is meant.
        set(CPACK_SUMWISE_NO_DEPENDS TRUE)
    elseif(SUMWISE_STATIC AND NOT SUMWISE_SANITIZE)
        file(WRITE ${CMAKE_BINARY_DIR}/glibc-version.cpp "#include <features.h>\nglibc __GLIBC__.__GLIBC_MINOR__\n")
        execute_process(COMMAND ${CMAKE_CXX_COMPILER} -E -P ${CMAKE_BINARY_DIR}/glibc-version.cpp
            OUTPUT_VARIABLE glibc COMMAND_ERROR_IS_FATAL ANY)
        if(NOT glibc MATCHES "glibc ([0-9]+) *\\. *([0-9]+)")
            message(FATAL_ERROR "No glibc version from ${CMAKE_CXX_COMPILER}: ${glibc}")
        endif()
        set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
        set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6 (>= ${CMAKE_MATCH_1}.${CMAKE_MATCH_2})")
    else()
        set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
    endif()
    # What only the Debian package carries: the changelog that Debian wants
    # (dated by SOURCE_DATE_EPOCH, see Reproducible.cmake), and for the static
    # binary lintian's override, as it is static on purpose. Outside the
    # default install.
    string(TIMESTAMP SUMWISE_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
    set(changelog ${CMAKE_BINARY_DIR}/packaging/changelog)
    configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog.in ${changelog} @ONLY)
    execute_process(COMMAND ${SUMWISE_GZIP} -9nkf ${changelog} COMMAND_ERROR_IS_FATAL ANY)
    install(FILES ${changelog}.gz DESTINATION ${CMAKE_INSTALL_DOCDIR}
        COMPONENT Debian EXCLUDE_FROM_ALL)
    if(static_command)
        if(SUMWISE_STATIC_PIE)
            set(SUMWISE_STATIC_LINTIAN_TAG shared-library-lacks-prerequisites)
        else()
            set(SUMWISE_STATIC_LINTIAN_TAG statically-linked-binary)
        endif()
        configure_file(${PROJECT_SOURCE_DIR}/packaging/lintian-overrides
            ${CMAKE_BINARY_DIR}/packaging/lintian-overrides @ONLY)
        install(FILES ${CMAKE_BINARY_DIR}/packaging/lintian-overrides
            DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME ${PROJECT_NAME}
            COMPONENT Debian EXCLUDE_FROM_ALL)
    endif()

    # The Debian architecture of the build, also when cross-compiling (CPack
    # would otherwise ask dpkg for the architecture of the machine it runs
    # on): the toolchain files set SUMWISE_DEB_ARCH from targets.txt; a native
    # build asks dpkg.
    if(NOT SUMWISE_DEB_ARCH AND NOT CMAKE_CROSSCOMPILING)
        find_program(SUMWISE_DPKG dpkg)
        if(SUMWISE_DPKG)
            execute_process(COMMAND ${SUMWISE_DPKG} --print-architecture
                OUTPUT_VARIABLE SUMWISE_DEB_ARCH OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
        endif()
    endif()
    if(SUMWISE_DEB_ARCH)
        set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${SUMWISE_DEB_ARCH})
    else()
        message(WARNING "No Debian architecture known for the processor ${CMAKE_SYSTEM_PROCESSOR}: "
            "set SUMWISE_DEB_ARCH for the package")
    endif()
endif()

# Each package made again with fixed member times, owners, modes and order.
set(CPACK_SUMWISE_SOURCE_DATE_EPOCH "${SUMWISE_SOURCE_DATE_EPOCH}")
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/CPackEnvironment.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/ReproduciblePackage.cmake)

include(CPack)
