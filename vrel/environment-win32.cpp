// Windows: the environment through the wide API, so a value outside the ANSI code page
// (a non-ASCII GAV_HOME) arrives whole.
#include <windows.h>

#include <string_view>

#include "vrel/environment.h"
#include "vrel/wide_text.h"
#include "vrel/windows_error.h"

namespace vrel {

std::optional<std::string> process_environment(const char* name) {
  const std::wstring wide_name = widen(name);
  std::wstring value(256, L'\0');
  for (;;) {
    SetLastError(ERROR_SUCCESS);
    const DWORD length =
        GetEnvironmentVariableW(wide_name.c_str(), value.data(), static_cast<DWORD>(value.size()));
    if (length == 0) {
      const DWORD error = GetLastError();
      if (error == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      if (error != ERROR_SUCCESS) throw_windows_error(error, "GetEnvironmentVariableW", name);
      return std::string();  // set and empty
    }
    // Too small: length is the size needed, its terminator included.
    if (length >= value.size()) {
      value.resize(length);
      continue;
    }
    value.resize(length);
    return narrow(value);
  }
}

}  // namespace vrel
