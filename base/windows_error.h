// Windows: how a failed Win32 call becomes an error, as throw_errno does for the C library's
// calls: a std::system_error in windows_category(), whose message is the system's own text
// for the code ("The system cannot find the file specified."), and whose what() names the
// call ("CALL: TEXT", or "CALL SUBJECT: TEXT").
#pragma once

#include <string>
#include <string_view>
#include <system_error>

namespace base {

// Win32 error codes (GetLastError). Its message is FormatMessageW's, in UTF-8, without the
// line end the system appends. The C++ runtimes differ in what system_category() says of
// these codes (MinGW's may give the C library's text), so every layer uses this one.
const std::error_category& windows_category() noexcept;
std::string windows_error_message(unsigned long error);

[[noreturn]] void throw_windows_error(unsigned long error, std::string_view call);
[[noreturn]] void throw_windows_error(unsigned long error, std::string_view call,
                                      std::string_view subject);
// Both read GetLastError() before anything else, so call them right after the failed call.
[[noreturn]] void throw_last_error(std::string_view call);
[[noreturn]] void throw_last_error(std::string_view call, std::string_view subject);

}  // namespace base
