# cmake -DGO=<go, or empty> -DSOURCE=<GoState/main.go> -DWORK=<scratch>
#       -DGOCACHE=<Go's build cache> -DCHECK=<MD5GoStateCheck>
#       "-DEMULATOR=<the target's emulator, or empty>" -P RunGoState.cmake
#
# The saved state against Go's crypto/md5, both ways: Go writes its states
# after each length of a table, MD5GoStateCheck requires ours to be the same
# bytes and resumes Go's, and Go resumes ours. Go builds offline: in GOPATH
# mode (GO111MODULE=off: no module, nothing to fetch), no proxy, its cache in
# the build. Without Go on the machine the test is skipped, saying so.
if(NOT GO OR NOT EXISTS "${GO}")
    message(STATUS "no go on this machine: skipped")
    return()
endif()

# run(COMMAND...): runs COMMAND; a failure ends the script with its output.
function(run)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
    if(NOT status EQUAL 0)
        string(REPLACE ";" " " command "${ARGN}")
        message(FATAL_ERROR "failed (${status}): ${command}\n${out}")
    endif()
    message(STATUS "${out}")
endfunction()

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/gopath)
set(gostate ${WORK}/gostate)
run(${CMAKE_COMMAND} -E env GO111MODULE=off GOFLAGS= GOENV=off GOPATH=${WORK}/gopath GOCACHE=${GOCACHE} GOPROXY=off
    GOTOOLCHAIN=local CGO_ENABLED=0
    ${GO} build -o ${gostate} ${SOURCE})
run(${gostate} write ${WORK}/go-states.txt)
run(${EMULATOR} ${CHECK} ${WORK}/go-states.txt ${WORK}/our-states.txt)
run(${gostate} resume ${WORK}/our-states.txt)
