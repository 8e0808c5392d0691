# FDI_UNITY_BUILD: each of the project's libraries compiled as a few batches of its sources
# (CMake's unity build) instead of one translation unit per source. Most of a small
# source's compile time is parsing the same standard and fmt headers, which a batch parses
# once. OFF compiles every source on its own, which is how the asan stage checks that each
# file includes what it uses.
option(FDI_UNITY_BUILD "Compile each library of the project in batches of sources" ON)

# Batches of sixteen: the runner and the fixtures in two each, the process layer in one. A
# batch's own cost is a few seconds of headers and of the templates every source uses, paid
# again by each batch; the libraries' batches still keep two cores busy together.
function(fdi_unity_build target)
  if(FDI_UNITY_BUILD)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 16)
  endif()
endfunction()
