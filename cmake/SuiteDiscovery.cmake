# Registers each entry of a runner-based executable as its own CTest test, found from the
# built executable's `--list` (ignored entries from `--list --ignored` show as disabled).
# Discovery runs after each build, as GoogleTest's discovery does.
function(discover_runner_tests target)
  cmake_parse_arguments(arg "" "PREFIX;LABEL" "" ${ARGN})
  set(ctest_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_entries.cmake")
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND}
            -D "EXECUTABLE=$<TARGET_FILE:${target}>"
            -D "OUTPUT=${ctest_file}"
            -D "PREFIX=${arg_PREFIX}"
            -D "LABEL=${arg_LABEL}"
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
