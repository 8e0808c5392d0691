# Run by discover_runner_tests after a build: writes one add_test per listed entry.
cmake_minimum_required(VERSION 3.25)
set(unset "")
foreach(variable IN LISTS UNSET_WHILE_LISTING)
  list(APPEND unset "--unset=${variable}")
endforeach()

function(list_entries out)
  execute_process(COMMAND "${CMAKE_COMMAND}" -E env ${unset} "${EXECUTABLE}" --list ${ARGN}
                  OUTPUT_VARIABLE listing RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${EXECUTABLE} --list ${ARGN} failed (${status})")
  endif()
  string(REGEX MATCHALL "[^\n]+: test" lines "${listing}")
  set(names "")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE ": test$" "" name "${line}")
    list(APPEND names "${name}")
  endforeach()
  set(${out} "${names}" PARENT_SCOPE)
endfunction()

list_entries(all)
list_entries(ignored --ignored)

set(script "")
set(timeout_properties "")
if(NOT TIMEOUT_LIMIT STREQUAL "")
  # Worked out when CTest reads this file, from the scale in CTest's own environment.
  string(APPEND script
    "include([==[${TIMEOUT_SCRIPT}]==])\n"
    "fdi_scaled_timeout(runner_entry_timeout ${TIMEOUT_LIMIT} ${TIMEOUT_MARGIN} "
    "\"\$ENV{${TIMEOUT_SCALE_VARIABLE}}\")\n")
  set(timeout_properties " TIMEOUT \${runner_entry_timeout}")
  # SIGTERM instead of SIGKILL at the timeout, then the executable's own stop grace for its
  # children (scaled) and 5 s to clean up. CMake 3.27 or later: untested on this project's
  # machines, which have 3.25.
  if(CMAKE_VERSION VERSION_GREATER_EQUAL 3.27)
    if(TIMEOUT_STOP_GRACE STREQUAL "")
      set(TIMEOUT_STOP_GRACE 0)
    endif()
    # CTest takes at most 60 s here.
    string(APPEND script
      "fdi_scaled_timeout(runner_entry_signal_grace ${TIMEOUT_STOP_GRACE} 5 "
      "\"\$ENV{${TIMEOUT_SCALE_VARIABLE}}\")\n"
      "if(runner_entry_signal_grace GREATER 60)\n  set(runner_entry_signal_grace 60)\nendif()\n")
    string(APPEND timeout_properties
      " TIMEOUT_SIGNAL_NAME SIGTERM TIMEOUT_SIGNAL_GRACE_PERIOD \${runner_entry_signal_grace}")
  endif()
endif()
foreach(name IN LISTS all)
  set(test "${PREFIX}${name}")
  string(APPEND script
    "add_test([=[${test}]=] [==[${EXECUTABLE}]==] --exact [=[${name}]=] --test-threads 1)\n"
    "set_tests_properties([=[${test}]=] PROPERTIES LABELS [=[${LABEL}]=]${timeout_properties})\n")
  if(name IN_LIST ignored)
    string(APPEND script "set_tests_properties([=[${test}]=] PROPERTIES DISABLED TRUE)\n")
  endif()
endforeach()
file(WRITE "${OUTPUT}" "${script}")
