# FDI_SANITIZE: sanitizers for every target this project builds (the system's libraries stay
# as they are). Empty: none; "address,undefined": AddressSanitizer with UndefinedBehavior-
# Sanitizer, any report failing the process; "thread": ThreadSanitizer. Use a build
# directory of its own for each (scripts/test.sh: build-asan, build-tsan).
set(FDI_SANITIZE "" CACHE STRING "Sanitizers for every target: empty, address,undefined or thread")
set_property(CACHE FDI_SANITIZE PROPERTY STRINGS "" "address,undefined" "thread")

if(FDI_SANITIZE STREQUAL "")
  return()
elseif(FDI_SANITIZE STREQUAL "address,undefined")
  set(sanitize_flags -fsanitize=address,undefined -fno-sanitize-recover=all)
elseif(FDI_SANITIZE STREQUAL "thread")
  set(sanitize_flags -fsanitize=thread)
else()
  message(FATAL_ERROR
    "FDI_SANITIZE must be empty, address,undefined or thread; got '${FDI_SANITIZE}'")
endif()

# Frame pointers keep the reports' stacks whole.
add_compile_options(${sanitize_flags} -fno-omit-frame-pointer)
add_link_options(${sanitize_flags})
