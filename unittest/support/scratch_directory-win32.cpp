// The scratch directory on Windows: a new directory of a name not yet taken in the temporary
// directory the system gives (GetTempPathW: TMP, TEMP or the profile's), removed by its
// extended path, so that paths past MAX_PATH and names such as "a." or "CON" go too, with
// read-only cleared and no link followed (base/remove_tree.h, which links no formatting
// library: the product's own tests, which use this too, link their own).
#include "unittest/support/scratch_directory.h"

#include <windows.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "base/remove_tree.h"

namespace test_support {
namespace {

[[noreturn]] void throw_last_error(const char* call) {
  throw std::system_error(static_cast<int>(GetLastError()), std::system_category(), call);
}

// \\?\C:\... or \\?\UNC\server\...: the path as the system takes it, without the Win32
// name rules (no MAX_PATH, no trailing dot or device name stripped).
std::wstring extended_path(const std::filesystem::path& path) {
  const std::wstring absolute = std::filesystem::absolute(path).make_preferred().native();
  if (absolute.starts_with(L"\\\\?\\")) return absolute;
  if (absolute.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + absolute.substr(2);
  return L"\\\\?\\" + absolute;
}

}  // namespace

ScratchDirectory::ScratchDirectory(const std::filesystem::path& prefix) {
  wchar_t buffer[MAX_PATH + 1];
  const DWORD length = GetTempPathW(MAX_PATH + 1, buffer);
  if (length == 0 || length > MAX_PATH) throw_last_error("GetTempPathW");
  const std::filesystem::path base(std::wstring(buffer, length));
  static std::atomic<unsigned> counter{0};
  for (;;) {
    const std::filesystem::path name =
        base / (prefix.native() + std::to_wstring(GetCurrentProcessId()) + L"-" +
                std::to_wstring(counter.fetch_add(1)));
    if (CreateDirectoryW(name.c_str(), nullptr) != 0) {
      path_ = name;
      return;
    }
    if (GetLastError() != ERROR_ALREADY_EXISTS) throw_last_error("CreateDirectoryW");
  }
}

ScratchDirectory::~ScratchDirectory() {
  // A destructor cannot report; whatever still resists removal stays behind.
  try {
    // By its extended path, so that what lies below goes by extended paths too.
    base::remove_tree(extended_path(path_), std::chrono::milliseconds(0));
  } catch (...) {
    // Out of memory for the names: what is left stays.
  }
}

}  // namespace test_support
