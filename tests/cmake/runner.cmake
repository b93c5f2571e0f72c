# Runs RUNNER, a copy of wasi/swapdemo.js beside the module that
# runner_probe.cpp builds, as CTest's runner test does, and checks that the
# module saw the arguments and environment that the runner was given, and
# that its exit status came out as the runner's.
cmake_minimum_required(VERSION 3.25)

execute_process(COMMAND ${CMAKE_COMMAND} -E env "SWAPDEMO_PROBE=an environment"
    ${RUNNER} "two words" "" -x OUTPUT_VARIABLE said RESULT_VARIABLE status)
if(NOT status EQUAL 42 OR NOT said STREQUAL "[swapdemo][two words][][-x]an environment\n")
    message(FATAL_ERROR "the module saw '${said}', and its status 42 came out as ${status}")
endif()
