// The probe that the stream tests (child_streams_test.cpp) run: child_probe on POSIX,
// win32_probe on Windows. Both take the steps "stdin-count" and "flood MIB".
#pragma once

#include <cstddef>

#ifdef _WIN32
#include "unittest/process/windows/win32_probe_run.h"
namespace stream_probe {
using namespace win32_probe;
// Past the mebibyte where a capture moves into reserved memory, and quick under Wine.
inline constexpr std::size_t flood_mebibytes = 8;
}  // namespace stream_probe
#else
#include "unittest/process/probe.h"
namespace stream_probe {
using namespace probe;
inline constexpr std::size_t flood_mebibytes = 64;
}  // namespace stream_probe
#endif
