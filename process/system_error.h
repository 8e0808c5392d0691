// How the process layer reports a failed platform call: std::system_error naming the call.
#pragma once

#include <cerrno>
#include <system_error>

namespace process {

[[noreturn]] inline void throw_system_error(int error, const char* call) {
  throw std::system_error(error, std::generic_category(), call);
}

[[noreturn]] inline void throw_errno(const char* call) {
  throw_system_error(errno, call);
}

}  // namespace process
