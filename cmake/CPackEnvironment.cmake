# CPack's project config file (CPACK_PROJECT_CONFIG_FILE), read by cpack
# before it packages: the build's SOURCE_DATE_EPOCH for cpack and for what it
# starts, strip among them, which otherwise stamps a PE file with the time it
# strips it; and for a static command's .deb, a word before CPack's own note
# that the package has no dependencies, which is meant.
if(NOT CPACK_SUMWISE_SOURCE_DATE_EPOCH STREQUAL "")
    set(ENV{SOURCE_DATE_EPOCH} "${CPACK_SUMWISE_SOURCE_DATE_EPOCH}")
endif()
if(CPACK_GENERATOR STREQUAL "DEB" AND CPACK_SUMWISE_NO_DEPENDS)
    message(STATUS "sumwise is linked statically: its .deb depends on no package, "
        "so CPack's \"CPACK_DEBIAN_PACKAGE_DEPENDS not set\" below is intended")
endif()
