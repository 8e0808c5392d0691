# libFuzzer targets: clang only, with AddressSanitizer and UndefinedBehaviorSanitizer, any
# report ending the run. Included by fuzz/CMakeLists.txt when FDI_FUZZ is on.
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "FDI_FUZZ needs clang (-DCMAKE_CXX_COMPILER=clang++), not ${CMAKE_CXX_COMPILER_ID}")
endif()

set(FDI_FUZZ_SANITIZERS -fsanitize=address,undefined -fno-sanitize-recover=all
                        -fno-omit-frame-pointer)

# Builds every fuzz target: cmake --build DIR --target fuzz_targets
add_custom_target(fuzz_targets)

# Coverage for the fuzzer in a library the targets link, without libFuzzer's main.
function(fuzz_instrument_library target)
  target_compile_options(${target} PRIVATE -fsanitize=fuzzer-no-link ${FDI_FUZZ_SANITIZERS})
endfunction()

# A libFuzzer executable from SOURCES.
function(add_fuzz_target name)
  add_executable(${name} ${ARGN})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer ${FDI_FUZZ_SANITIZERS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer ${FDI_FUZZ_SANITIZERS})
  target_link_libraries(${name} PRIVATE project_warnings)
  add_dependencies(fuzz_targets ${name})
endfunction()
