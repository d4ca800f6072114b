# Included by a project of tests/Consumer right after it took sumwise in
# (configure_guest in Run.cmake): sumwise left the project's environment
# alone, so its string(TIMESTAMP) reads the clock and no child process of
# its configure sees a SOURCE_DATE_EPOCH. SUMWISE_GUEST_SINCE is the time,
# in seconds, at which the test began the configure.
if(DEFINED ENV{SOURCE_DATE_EPOCH})
    message(FATAL_ERROR "sumwise set SOURCE_DATE_EPOCH=$ENV{SOURCE_DATE_EPOCH} in its parent's environment")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E environment OUTPUT_VARIABLE environment)
if(environment MATCHES "(^|\n)SOURCE_DATE_EPOCH=")
    message(FATAL_ERROR "a child process of the parent's configure sees SOURCE_DATE_EPOCH")
endif()
string(TIMESTAMP now "%s" UTC)
if(now LESS SUMWISE_GUEST_SINCE)
    message(FATAL_ERROR "the parent's string(TIMESTAMP) reads ${now}, before its configure began (${SUMWISE_GUEST_SINCE})")
endif()
