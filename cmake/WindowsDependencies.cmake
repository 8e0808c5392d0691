# The third-party pieces of a Windows build, from a folder that scripts/windows-deps.sh
# fills (FDI_WINDOWS_DEPS): fmt's headers, used header-only; SQLite from its amalgamation,
# as a static library; GoogleTest from its sources (GTEST_SOURCE_DIR), built with the same
# compiler. The targets carry the names the Linux build gets from find_package.
set(FDI_WINDOWS_DEPS "${PROJECT_SOURCE_DIR}/build-windows-deps" CACHE PATH
    "Folder holding include/fmt and sqlite3/sqlite3.c (scripts/windows-deps.sh)")
set(GTEST_SOURCE_DIR "/usr/src/googletest" CACHE PATH
    "GoogleTest's sources, built with this build's compiler; empty: no project tests")

if(NOT EXISTS "${FDI_WINDOWS_DEPS}/include/fmt/core.h"
   OR NOT EXISTS "${FDI_WINDOWS_DEPS}/sqlite3/sqlite3.c")
  message(FATAL_ERROR "No fmt headers or SQLite amalgamation in FDI_WINDOWS_DEPS "
                      "(${FDI_WINDOWS_DEPS}): run scripts/windows-deps.sh")
endif()

# Only the folder holding fmt/: the host's include folder would bring its C library along.
add_library(fdi_fmt INTERFACE)
target_include_directories(fdi_fmt SYSTEM INTERFACE "${FDI_WINDOWS_DEPS}/include")
target_compile_definitions(fdi_fmt INTERFACE FMT_HEADER_ONLY=1)
add_library(fmt::fmt ALIAS fdi_fmt)

enable_language(C)
add_library(fdi_sqlite3 STATIC "${FDI_WINDOWS_DEPS}/sqlite3/sqlite3.c")
target_include_directories(fdi_sqlite3 SYSTEM PUBLIC "${FDI_WINDOWS_DEPS}/sqlite3")
# Neither side loads extensions; the rest are SQLite's defaults.
target_compile_definitions(fdi_sqlite3 PRIVATE SQLITE_OMIT_LOAD_EXTENSION SQLITE_THREADSAFE=1)
# Warnings are errors for our own code only: a newer compiler's word on a library is no fault of ours.
set_target_properties(fdi_sqlite3 PROPERTIES COMPILE_WARNING_AS_ERROR OFF)
add_library(SQLite::SQLite3 ALIAS fdi_sqlite3)

set(GTest_FOUND FALSE)
if(GTEST_SOURCE_DIR AND EXISTS "${GTEST_SOURCE_DIR}/CMakeLists.txt")
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)  # MSVC: the same runtime as ours
  # GoogleTest's own warnings are not errors of ours (the presets make ours errors).
  set(warnings_as_errors "${CMAKE_COMPILE_WARNING_AS_ERROR}")
  set(CMAKE_COMPILE_WARNING_AS_ERROR OFF)
  add_subdirectory("${GTEST_SOURCE_DIR}" "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL)
  set(CMAKE_COMPILE_WARNING_AS_ERROR "${warnings_as_errors}")
  set(GTest_FOUND TRUE)
endif()
