# CPack's post-build script (CPACK_POST_BUILD_SCRIPTS): makes each package
# again so that its bytes depend on the commit alone. What CPack leaves
# varying: the modes of the directories and of the ar members of a .deb
# (from the umask), and in a ZIP the owner's uid and gid and the DOS time of
# each member (local time, so the time zone of the build).
#
# A .deb is unpacked and built again with dpkg-deb from a tree with modes
# 0755 or 0644, every file dated SOURCE_DATE_EPOCH: dpkg-deb sorts the
# members, makes root their owner, dates the ar members by the same time and
# writes gzip without a time stamp. A ZIP is written again by
# reproducible-zip.py: members sorted, dated in UTC, no extra fields.
#
# Without SOURCE_DATE_EPOCH (no git history) the members are dated now: the
# package then differs from one build to the next, but its modes and owners
# are still those above.
set(epoch "${CPACK_SUMWISE_SOURCE_DATE_EPOCH}")
if(epoch STREQUAL "")
    string(TIMESTAMP epoch "%s")
endif()

foreach(package IN LISTS CPACK_PACKAGE_FILES)
    if(package MATCHES "\\.deb$")
        # The release workflow's package step runs on any Linux: where dpkg
        # is missing the .deb stays as CPack made it.
        find_program(dpkg_deb dpkg-deb)
        if(NOT dpkg_deb)
            message(WARNING "No dpkg-deb: ${package} is left as CPack made it, its modes from the umask")
            continue()
        endif()
        set(tree ${package}.tree)
        file(REMOVE_RECURSE ${tree})
        execute_process(COMMAND ${dpkg_deb} --raw-extract ${package} ${tree} COMMAND_ERROR_IS_FATAL ANY)
        # u=rwX keeps an executable executable and makes every other file 0644.
        execute_process(COMMAND chmod -R u=rwX,go=rX ${tree} COMMAND_ERROR_IS_FATAL ANY)
        execute_process(COMMAND find ${tree} -exec touch -h -d @${epoch} {} +
            COMMAND_ERROR_IS_FATAL ANY)
        file(REMOVE ${package})
        execute_process(COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${epoch}
                ${dpkg_deb} --root-owner-group -Zgzip -z9 --build ${tree} ${package}
            OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
        file(REMOVE_RECURSE ${tree})
    elseif(package MATCHES "\\.zip$")
        if(NOT CPACK_SUMWISE_PYTHON)
            message(FATAL_ERROR "python3 is needed to make ${package} reproducible")
        endif()
        execute_process(COMMAND ${CPACK_SUMWISE_PYTHON} ${CPACK_SUMWISE_ZIP_SCRIPT} ${package} ${epoch}
            COMMAND_ERROR_IS_FATAL ANY)
    endif()
endforeach()
