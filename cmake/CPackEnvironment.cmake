# CPack's project config file (CPACK_PROJECT_CONFIG_FILE), read by cpack
# before it packages: the build's SOURCE_DATE_EPOCH for cpack and for what it
# starts, strip among them, which otherwise stamps a PE file with the time it
# strips it.
if(NOT CPACK_SUMWISE_SOURCE_DATE_EPOCH STREQUAL "")
    set(ENV{SOURCE_DATE_EPOCH} "${CPACK_SUMWISE_SOURCE_DATE_EPOCH}")
endif()
