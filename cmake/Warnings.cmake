# Warnings for the project's own code only: link `project_warnings` to our targets,
# never to third-party ones. They are errors only where CMAKE_COMPILE_WARNING_AS_ERROR is
# set (every preset, and so CI): a user's own build with another compiler warns but builds.
add_library(project_warnings INTERFACE)
if(MSVC)
  # A native Windows build with Microsoft's compiler: the same strictness in its terms.
  target_compile_options(project_warnings INTERFACE /W4 /permissive- /utf-8)
else()
  target_compile_options(project_warnings INTERFACE
    -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion
    -Wnon-virtual-dtor -Wold-style-cast -Woverloaded-virtual -Wnull-dereference)
endif()
if(WIN32)
  # The wide-character API (CreateProcessW, ...) and none of <windows.h>'s min/max macros.
  target_compile_definitions(project_warnings INTERFACE UNICODE _UNICODE NOMINMAX
                                                        WIN32_LEAN_AND_MEAN _WIN32_WINNT=0x0A00)
endif()
