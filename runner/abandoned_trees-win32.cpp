#include "runner/abandoned_trees.h"

#include <windows.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "base/unique_handle.h"

namespace runner {
namespace {

using Clock = std::chrono::steady_clock;

// The suite's death closes its job handles, and the system ends the products in them just as
// the guardian hears of it: until their handles are closed, the files they held cannot go
// (a sharing violation, a delete left pending, a running image). The trees are gone over
// again until nothing is left or this much time has passed.
constexpr auto kRetryFor = std::chrono::milliseconds(1500);
constexpr auto kRetryPause = std::chrono::milliseconds(25);

struct SearchCloser {
  void operator()(HANDLE search) const noexcept { FindClose(search); }
};
using Search = std::unique_ptr<void, SearchCloser>;  // a FindFirstFileExW handle

void remove_entry(const std::wstring& path, DWORD listed_attributes);

void remove_children(const std::wstring& directory) {
  WIN32_FIND_DATAW data{};
  const HANDLE first = FindFirstFileExW((directory + L"\\*").c_str(), FindExInfoBasic, &data,
                                        FindExSearchNameMatch, nullptr, 0);
  if (first == INVALID_HANDLE_VALUE) return;
  const Search search(first);
  do {
    const std::wstring_view name = data.cFileName;
    if (name != L"." && name != L"..") {
      remove_entry(directory + L"\\" + data.cFileName, data.dwFileAttributes);
    }
  } while (FindNextFileW(search.get(), &data));
}

// Deletes one entry through a handle to the entry itself (FILE_FLAG_OPEN_REPARSE_POINT): a
// link goes as itself, never what it leads to. Its read-only attribute is cleared first, as
// it keeps an entry from being deleted. The deletion takes effect when the handle closes.
void delete_entry(const std::wstring& path, DWORD listed_attributes) {
  const base::UniqueHandle entry(
      CreateFileW(path.c_str(), DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  FILE_BASIC_INFO basic{};
  if (!entry ||
      GetFileInformationByHandleEx(entry.get(), FileBasicInfo, &basic, sizeof basic) == 0) {
    return;  // still held, or gone: the next pass tries again
  }
  // Wine opens the target of a Unix symbolic link even when asked for the link, which it
  // lists as a reparse point: what the handle shows is then not the link, and is left alone.
  if ((listed_attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
      (basic.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    return;
  }
  if ((basic.FileAttributes & FILE_ATTRIBUTE_READONLY) != 0) {
    basic.FileAttributes &= ~DWORD{FILE_ATTRIBUTE_READONLY};
    SetFileInformationByHandle(entry.get(), FileBasicInfo, &basic, sizeof basic);
  }
  FILE_DISPOSITION_INFO dispose{TRUE};
  SetFileInformationByHandle(entry.get(), FileDispositionInfo, &dispose, sizeof dispose);
}

// A directory's children are listed before the directory is opened to be deleted: Wine's
// FindFirstFileExW does not share delete access, so it fails on a directory held open for it.
void remove_entry(const std::wstring& path, DWORD listed_attributes) {
  const bool link = (listed_attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  if (!link && (listed_attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) remove_children(path);
  delete_entry(path, listed_attributes);
}

// Removes what it can of the tree; whether it is gone.
bool removed(const std::filesystem::path& root) {
  const DWORD attributes = GetFileAttributesW(root.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return true;
  remove_entry(root.native(), attributes);
  return GetFileAttributesW(root.c_str()) == INVALID_FILE_ATTRIBUTES;
}

}  // namespace

void remove_abandoned_trees(const std::vector<std::filesystem::path>& roots) noexcept {
  try {
    const auto until = Clock::now() + kRetryFor;
    std::vector<std::filesystem::path> left = roots;
    for (;;) {
      std::erase_if(left, removed);
      if (left.empty() || Clock::now() >= until) return;
      std::this_thread::sleep_for(kRetryPause);
    }
  } catch (...) {
    // Out of memory for the names: what is left stays.
  }
}

}  // namespace runner
