# Run by discover_runner_tests after a build: writes one add_test per listed entry.
cmake_minimum_required(VERSION 3.25)
function(list_entries out)
  execute_process(COMMAND "${EXECUTABLE}" --list ${ARGN}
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
foreach(name IN LISTS all)
  set(test "${PREFIX}${name}")
  string(APPEND script
    "add_test([=[${test}]=] [==[${EXECUTABLE}]==] --exact [=[${name}]=] --test-threads 1)\n"
    "set_tests_properties([=[${test}]=] PROPERTIES LABELS [=[${LABEL}]=])\n")
  if(name IN_LIST ignored)
    string(APPEND script "set_tests_properties([=[${test}]=] PROPERTIES DISABLED TRUE)\n")
  endif()
endforeach()
file(WRITE "${OUTPUT}" "${script}")
