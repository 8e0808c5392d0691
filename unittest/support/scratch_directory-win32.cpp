// The scratch directory on Windows: a new directory of a name not yet taken in the
// temporary directory the system gives (GetTempPathW: TMP, TEMP or the profile's).
#include "unittest/support/scratch_directory.h"

#include <windows.h>

#include <atomic>
#include <string>

#include "base/windows_error.h"

namespace test_support {

ScratchDirectory::ScratchDirectory() {
  wchar_t buffer[MAX_PATH + 1];
  const DWORD length = GetTempPathW(MAX_PATH + 1, buffer);
  if (length == 0 || length > MAX_PATH) base::throw_last_error("GetTempPathW");
  const std::filesystem::path base(std::wstring(buffer, length));
  static std::atomic<unsigned> counter{0};
  for (;;) {
    const std::filesystem::path name =
        base / (L"unittest-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                std::to_wstring(counter.fetch_add(1)));
    if (CreateDirectoryW(name.c_str(), nullptr) != 0) {
      path_ = name;
      return;
    }
    if (GetLastError() != ERROR_ALREADY_EXISTS) base::throw_last_error("CreateDirectoryW");
  }
}

}  // namespace test_support
