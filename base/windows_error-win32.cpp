/*
 * Turns Windows error codes into exceptions whose text comes from the system. The throw functions
 * attach a category object, and that category calls back into the message lookup when the text is
 * asked for.
 */
#include "base/windows_error.h"

#include <windows.h>

#include <memory>
#include <string>

#include "base/wide_text.h"

namespace base {
namespace {

struct LocalFreeDeleter {
  void operator()(wchar_t* text) const noexcept { LocalFree(text); }
};

class WindowsCategory final : public std::error_category {
 public:
  const char* name() const noexcept override { return "windows"; }
  std::string message(int error) const override {
    // Codes above the int range were stored as negative numbers; the cast back restores the
    // original value.
    return windows_error_message(static_cast<unsigned long>(error));
  }
};

}  // namespace

const std::error_category& windows_category() noexcept {
  // Error categories compare by address, so one shared instance is needed for codes to compare
  // equal.
  static const WindowsCategory category;
  return category;
}

std::string windows_error_message(unsigned long error) {
  wchar_t* buffer = nullptr;
  // With ALLOCATE_BUFFER the function writes the address of its own allocation into buffer, hence
  // the cast of a pointer to the pointer.
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  // Takes ownership before the early return, so the text is freed with LocalFree on each path; a
  // null buffer is not passed to it.
  const std::unique_ptr<wchar_t, LocalFreeDeleter> owned(buffer);
  if (length == 0) return "Windows error " + std::to_string(error);
  std::wstring_view text(buffer, length);
  // System messages usually end in a line break, which would split the caller's one-line report.
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) {
    text.remove_suffix(1);
  }
  return narrow(text);
}

void throw_windows_error(unsigned long error, std::string_view call) {
  throw std::system_error(static_cast<int>(error), windows_category(), std::string(call));
}

void throw_windows_error(unsigned long error, std::string_view call, std::string_view subject) {
  throw_windows_error(error, std::string(call) + " " + std::string(subject));
}

void throw_last_error(std::string_view call) {
  throw_windows_error(GetLastError(), call);
}

void throw_last_error(std::string_view call, std::string_view subject) {
  // Read before the strings are joined, as an allocation could replace the thread's last error.
  const DWORD error = GetLastError();
  throw_windows_error(error, call, subject);
}

}  // namespace base
