# Tests that run inside the private sandbox of tests/harness/sandbox.sh
# (private /opt and /tmp with the product library directory laid out from
# this build; see the header of sandbox.sh for what the sandbox holds and
# its options).
#
#   vkt_sandboxed_gtest(name SOURCES ... [LIBS ...] [INCLUDES ...]
#                       [SANDBOX_ARGS ...] [TEST_PREFIX prefix]
#                       [PROPERTIES key value ...])
#     A vkt_gtest whose every discovered test (and the discovery itself)
#     runs as "sandbox.sh --build <build> SANDBOX_ARGS -- <exe> ...".
#     TEST_PREFIX goes before each discovered test's name; PROPERTIES are
#     ctest properties of each discovered test.
#
#   vkt_sandboxed_test(name COMMAND cmd args... [SANDBOX_ARGS ...]
#                      [WORKING_DIRECTORY dir] [PROPERTIES key value ...])
#     One ctest test running the command (a script, scanimage, python)
#     inside the sandbox.
#
# Both mark the sandbox's exit code 77 (mount namespaces refused) as a skip;
# with VKT_SANDBOX_REQUIRED=1 (CI) the sandbox exits 1 instead, a failure.
# Every run gets a fresh root directory under <build>/sandbox/ that is
# removed afterwards; the environment of ctest passes through (for example
# VKT_EMU_SCENARIO and VKT_EMU_TRACE set with the ENVIRONMENT property).
# Each test's own executable and fixtures stay reachable at their paths.
#
# Example:
#   vkt_sandboxed_gtest(sane_end_to_end_test SOURCES e2e_test.cpp
#                       SANDBOX_ARGS --emulator --lsusb-emulated)
#   vkt_sandboxed_test(sane_list_devices
#                      COMMAND scanimage -L SANDBOX_ARGS --lsusb-emulated
#                      PROPERTIES PASS_REGULAR_EXPRESSION "vkt600:usb:001:002")

set(VKT_SANDBOX ${CMAKE_CURRENT_LIST_DIR}/sandbox.sh CACHE INTERNAL "Test sandbox script")
set(VKT_SANDBOX_SKIP_CODE 77)

function(vkt_sandboxed_gtest name)
  cmake_parse_arguments(ARG "" "TEST_PREFIX" "SOURCES;LIBS;INCLUDES;SANDBOX_ARGS;PROPERTIES" ${ARGN})
  vkt_gtest(${name} SOURCES ${ARG_SOURCES} LIBS ${ARG_LIBS} INCLUDES ${ARG_INCLUDES}
    EMULATOR ${VKT_SANDBOX} --build ${CMAKE_BINARY_DIR} ${ARG_SANDBOX_ARGS} --
    DISCOVERY_PROPERTIES SKIP_RETURN_CODE ${VKT_SANDBOX_SKIP_CODE} ${ARG_PROPERTIES}
    PROPERTIES TEST_PREFIX "${ARG_TEST_PREFIX}")
endfunction()

function(vkt_sandboxed_test name)
  cmake_parse_arguments(ARG "" "WORKING_DIRECTORY" "COMMAND;SANDBOX_ARGS;PROPERTIES" ${ARGN})
  if(NOT ARG_COMMAND)
    message(FATAL_ERROR "vkt_sandboxed_test(${name}): COMMAND is required")
  endif()
  if(NOT ARG_WORKING_DIRECTORY)
    set(ARG_WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  endif()
  add_test(NAME ${name}
           COMMAND ${VKT_SANDBOX} --build ${CMAKE_BINARY_DIR} ${ARG_SANDBOX_ARGS} -- ${ARG_COMMAND}
           WORKING_DIRECTORY ${ARG_WORKING_DIRECTORY})
  set_tests_properties(${name} PROPERTIES SKIP_RETURN_CODE ${VKT_SANDBOX_SKIP_CODE} ${ARG_PROPERTIES})
endfunction()
