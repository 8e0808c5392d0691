// The scratch directory on Windows: a new directory of a name not yet taken in the temporary
// directory the system gives (GetTempPathW: TMP, TEMP or the profile's), removed by its
// extended path, so that paths past MAX_PATH and names such as "a." or "CON" go too, with
// read-only cleared and no link followed. It stands on the standard library and the system
// alone: the product's own tests use it too, and they link none of the suite's layers.
#include "unittest/support/scratch_directory.h"

#include <windows.h>

#include <atomic>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace test_support {
namespace {

[[noreturn]] void throw_last_error(const char* call) {
  throw std::system_error(static_cast<int>(GetLastError()), std::system_category(), call);
}

struct SearchCloser {
  void operator()(HANDLE search) const noexcept { FindClose(search); }
};
using Search = std::unique_ptr<void, SearchCloser>;  // a FindFirstFileExW handle

struct Entry {
  std::wstring name;
  DWORD attributes;
};

// Read in full before anything is deleted.
std::vector<Entry> entries_of(const std::wstring& directory) {
  std::vector<Entry> found;
  WIN32_FIND_DATAW data{};
  const HANDLE first = FindFirstFileExW((directory + L"\\*").c_str(), FindExInfoBasic, &data,
                                        FindExSearchNameMatch, nullptr, 0);
  if (first == INVALID_HANDLE_VALUE) return found;
  const Search search(first);
  do {
    const std::wstring_view name = data.cFileName;
    if (name != L"." && name != L"..") found.push_back({data.cFileName, data.dwFileAttributes});
  } while (FindNextFileW(search.get(), &data));
  return found;
}

// \\?\C:\... or \\?\UNC\server\...: the path as the system takes it, without the Win32
// name rules (no MAX_PATH, no trailing dot or device name stripped).
std::wstring extended_path(const std::filesystem::path& path) {
  const std::wstring absolute = std::filesystem::absolute(path).make_preferred().native();
  if (absolute.starts_with(L"\\\\?\\")) return absolute;
  if (absolute.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + absolute.substr(2);
  return L"\\\\?\\" + absolute;
}

void remove_entry(const std::wstring& path, DWORD attributes) {
  if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    const DWORD writable = attributes & ~DWORD{FILE_ATTRIBUTE_READONLY};
    SetFileAttributesW(path.c_str(), writable == 0 ? FILE_ATTRIBUTE_NORMAL : writable);
  }
  const bool directory = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  if (directory && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    for (const Entry& entry : entries_of(path)) {
      remove_entry(path + L"\\" + entry.name, entry.attributes);
    }
  }
  // A junction or directory link goes as itself, never what it leads to.
  if (directory) {
    RemoveDirectoryW(path.c_str());
  } else {
    DeleteFileW(path.c_str());
  }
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
    const std::wstring root = extended_path(path_);
    const DWORD attributes = GetFileAttributesW(root.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) remove_entry(root, attributes);
  } catch (...) {
    // Out of memory for the names: what is left stays.
  }
}

}  // namespace test_support
