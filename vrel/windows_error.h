// Windows: a failed Win32 call as a std::system_error whose message is the system's own
// text for the code, as the POSIX build shows strerror's: "CALL SUBJECT: TEXT".
#pragma once

#include <string>
#include <string_view>
#include <system_error>

namespace vrel {

// Win32 error codes (GetLastError); messages from FormatMessageW in UTF-8, without the
// line end the system appends (the C++ runtime's system_category may give other text).
const std::error_category& windows_category() noexcept;
std::string windows_error_message(unsigned long error);

[[noreturn]] void throw_windows_error(unsigned long error, std::string_view call,
                                      std::string_view subject);
// Reads GetLastError() first, so call it right after the failed call.
[[noreturn]] void throw_last_error(std::string_view call, std::string_view subject);

}  // namespace vrel
