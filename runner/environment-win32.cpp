#include "runner/environment.h"

#include <windows.h>

#include "base/wide_text.h"

namespace runner {

// The wide API: getenv would give the value in the ANSI code page, losing what it cannot hold.
std::optional<std::string> environment_variable(std::string_view name) {
  const std::wstring wide_name = base::widen(name);
  std::wstring value(64, L'\0');
  for (;;) {
    SetLastError(ERROR_SUCCESS);
    const DWORD length =
        GetEnvironmentVariableW(wide_name.c_str(), value.data(), static_cast<DWORD>(value.size()));
    if (length == 0) {
      if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::string();  // set to nothing
    }
    if (length < value.size()) {
      value.resize(length);
      return base::narrow(value);
    }
    value.resize(length);  // the size it needs, its terminating null included
  }
}

}  // namespace runner
