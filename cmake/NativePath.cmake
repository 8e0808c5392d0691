# Paths as the built programs see them. A Windows build run under Wine sees the Linux file
# /p/x as Z:\p\x; a native Windows build sees its paths with backslashes; Linux, unchanged.

# fdi_native_path(OUT PATH): PATH (absolute, CMake form) as the target platform spells it.
function(fdi_native_path out path)
  if(WIN32 AND NOT CMAKE_HOST_WIN32)
    set(path "Z:${path}")
  endif()
  if(WIN32)
    string(REPLACE "/" "\\" path "${path}")
  endif()
  set(${out} "${path}" PARENT_SCOPE)
endfunction()

# fdi_require_absolute_path(PATH WHAT): stops the configure unless PATH is absolute on the
# target platform (C:\x or \\server\share on Windows, /x elsewhere).
function(fdi_require_absolute_path path what)
  if(WIN32)
    set(absolute "^([A-Za-z]:[\\\\/]|\\\\\\\\)")
  else()
    set(absolute "^/")
  endif()
  if(NOT path MATCHES "${absolute}")
    message(FATAL_ERROR "${what} must be an absolute path, got '${path}'")
  endif()
endfunction()

# fdi_c_string(OUT TEXT): TEXT as the inside of a C string literal.
function(fdi_c_string out text)
  string(REPLACE "\\" "\\\\" text "${text}")
  string(REPLACE "\"" "\\\"" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()
