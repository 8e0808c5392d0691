# Registers each entry of a runner-based executable as its own CTest test, found from the
# built executable's `--list` (ignored entries from `--list --ignored` show as disabled).
# Discovery runs after each build, as GoogleTest's discovery does.
#   discover_runner_tests(TARGET PREFIX P LABEL L
#                         [TIMEOUT_LIMIT S TIMEOUT_MARGIN M TIMEOUT_SCALE_VARIABLE V
#                          TIMEOUT_STOP_GRACE G]
#                         [UNSET_WHILE_LISTING VAR...])
# With TIMEOUT_LIMIT each test gets the TIMEOUT fdi_scaled_timeout gives (cmake/SuiteTimeout.cmake:
# S stretched by V's value when CTest reads the tests, plus M), and with CMake 3.27 or later
# SIGTERM first at that timeout, so that the executable can end its children and clean up:
# CTest then waits G seconds stretched by V's value (the executable's own grace for its
# children), plus 5, before its SIGKILL.
# UNSET_WHILE_LISTING: the executable's settings, which a listing ignores and a build's
# environment must not break.
function(discover_runner_tests target)
  cmake_parse_arguments(arg ""
    "PREFIX;LABEL;TIMEOUT_LIMIT;TIMEOUT_MARGIN;TIMEOUT_SCALE_VARIABLE;TIMEOUT_STOP_GRACE"
    "UNSET_WHILE_LISTING"
    ${ARGN})
  set(ctest_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_entries.cmake")
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND}
            -D "EXECUTABLE=$<TARGET_FILE:${target}>"
            -D "OUTPUT=${ctest_file}"
            -D "PREFIX=${arg_PREFIX}"
            -D "LABEL=${arg_LABEL}"
            -D "TIMEOUT_LIMIT=${arg_TIMEOUT_LIMIT}"
            -D "TIMEOUT_MARGIN=${arg_TIMEOUT_MARGIN}"
            -D "TIMEOUT_SCALE_VARIABLE=${arg_TIMEOUT_SCALE_VARIABLE}"
            -D "TIMEOUT_STOP_GRACE=${arg_TIMEOUT_STOP_GRACE}"
            -D "TIMEOUT_SCRIPT=${PROJECT_SOURCE_DIR}/cmake/SuiteTimeout.cmake"
            -D "UNSET_WHILE_LISTING=${arg_UNSET_WHILE_LISTING}"
            -P "${PROJECT_SOURCE_DIR}/cmake/SuiteDiscoveryScript.cmake"
    BYPRODUCTS "${ctest_file}"
    VERBATIM)
  # CTest reads the list through this guard, so a tree whose executable is not built yet
  # still runs its other tests.
  set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_include.cmake")
  file(WRITE "${include_file}"
    "if(EXISTS \"${ctest_file}\")\n  include(\"${ctest_file}\")\nelse()\n"
    "  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()
