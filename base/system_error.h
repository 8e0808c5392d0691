// How every layer reports a failed platform call: std::system_error whose message names
// the call ("CALL: REASON", or "CALL SUBJECT: REASON" with the path or name it was given).
#pragma once

#include <cerrno>  // callers read errno alongside
#include <string_view>

namespace base {

[[noreturn]] void throw_system_error(int error, std::string_view call);
// Both read errno before anything else, so call them right after the failed call.
[[noreturn]] void throw_errno(std::string_view call);
[[noreturn]] void throw_errno(std::string_view call, std::string_view subject);

}  // namespace base
