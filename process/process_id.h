// A process's id as each platform's process layer reports it.
#pragma once

#ifdef _WIN32
namespace process {
using ProcessId = unsigned long;  // DWORD
}  // namespace process
#else
#include <sys/types.h>
namespace process {
using ProcessId = pid_t;
}  // namespace process
#endif
