// Windows: directory and file creation through the wide API. New directories and files
// take the ACL their parent passes on, which is the user's own under the profile.
#include <windows.h>

#include "vrel/directories.h"
#include "vrel/long_path.h"
#include "vrel/path_text.h"
#include "vrel/unique_fd.h"
#include "vrel/windows_error.h"

namespace vrel {
namespace {

bool is_existing_directory(const std::filesystem::path& path) {
  const DWORD attributes = GetFileAttributesW(long_path(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

void make_directory(const std::filesystem::path& path) {
  if (CreateDirectoryW(long_path(path).c_str(), nullptr)) return;
  const DWORD error = GetLastError();
  // An existing directory (or a link to one) is fine; anything else stops here.
  if (error == ERROR_ALREADY_EXISTS && is_existing_directory(path)) return;
  throw_windows_error(error, "CreateDirectoryW", path_text(path));
}

}  // namespace

// From the nearest existing ancestor down, so that a root (C:\, \\server\share) is never
// made, however the standard library splits it.
void make_private_directories(const std::filesystem::path& directory) {
  if (directory.empty() || is_existing_directory(directory)) return;
  const std::filesystem::path parent = directory.parent_path();
  if (parent != directory) make_private_directories(parent);
  make_directory(directory);
}

void create_private_file(const std::filesystem::path& path) {
  const UniqueFd file(CreateFileW(long_path(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
                                  nullptr));
  if (!file) throw_last_error("CreateFileW", path_text(path));
  BY_HANDLE_FILE_INFORMATION information{};
  if (!GetFileInformationByHandle(file.get(), &information)) {
    throw_last_error("GetFileInformationByHandle", path_text(path));
  }
  // The POSIX build's O_NOFOLLOW: a reparse point (a symbolic link) is not used.
  if ((information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    throw_windows_error(ERROR_CANT_ACCESS_FILE, "CreateFileW", path_text(path));
  }
}

}  // namespace vrel
