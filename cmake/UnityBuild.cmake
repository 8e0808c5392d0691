# FDI_UNITY_BUILD: each of the project's libraries compiled as a few batches of its sources
# (CMake's unity build) instead of one translation unit per source. Most of a small
# source's compile time is parsing the same standard and fmt headers, which a batch parses
# once. OFF compiles every source on its own, which is how the asan stage checks that each
# file includes what it uses.
option(FDI_UNITY_BUILD "Compile each library of the project in batches of sources" ON)

# Two batches for a library of up to sixteen sources: both cores stay busy.
function(fdi_unity_build target)
  if(FDI_UNITY_BUILD)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
  endif()
endfunction()
