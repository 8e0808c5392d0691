// Windows: the scratch directory and the small file and environment helpers.
#include "scratch.h"

#include <windows.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <random>
#include <stdexcept>
#include <system_error>

#include "vrel/long_path.h"
#include "vrel/path_text.h"
#include "vrel/unique_fd.h"

namespace vrel_windows_test {
namespace {

std::optional<std::wstring> variable(const std::wstring& name) {
  const DWORD size = GetEnvironmentVariableW(name.c_str(), nullptr, 0);
  if (size == 0) {
    if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    return std::wstring();
  }
  std::wstring value(size, L'\0');
  const DWORD length = GetEnvironmentVariableW(name.c_str(), value.data(), size);
  value.resize(length);
  return value;
}

void set_variable(const std::wstring& name, const std::optional<std::wstring>& value) {
  if (!SetEnvironmentVariableW(name.c_str(), value ? value->c_str() : nullptr)) {
    throw std::system_error(static_cast<int>(GetLastError()), std::system_category(),
                            "SetEnvironmentVariableW");
  }
}

// Removes what it can of directory and its contents, by extended paths so that long paths
// and names such as "a." or "CON" go too (the standard library's remove_all leaves them).
// A link is removed itself, never followed.
void remove_tree(const std::wstring& directory) {
  WIN32_FIND_DATAW entry{};
  const HANDLE search = FindFirstFileW((directory + L"\\*").c_str(), &entry);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring_view name = entry.cFileName;
      if (name == L"." || name == L"..") continue;
      const std::wstring path = directory + L"\\" + entry.cFileName;
      const DWORD attributes = entry.dwFileAttributes;
      if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        DeleteFileW(path.c_str());
      } else if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        RemoveDirectoryW(path.c_str());
      } else {
        remove_tree(path);
      }
    } while (FindNextFileW(search, &entry));
    FindClose(search);
  }
  RemoveDirectoryW(directory.c_str());
}

}  // namespace

ScratchDirectory::ScratchDirectory() {
  std::random_device random;
  // "vrel-tést-ДЖ-…": Latin-1, Cyrillic and CJK, so no single code page holds them all.
  const auto name =
      vrel::path_from_text("vrel-t\xc3\xa9st-\xd0\x94\xd0\x96-\xe6\x96\x87-" +
                           std::to_string(GetCurrentProcessId()) + "-" + std::to_string(random()));
  path_ = std::filesystem::temp_directory_path() / name;
  std::filesystem::create_directory(path_);
}

ScratchDirectory::~ScratchDirectory() {
  remove_tree(vrel::long_path(path_));
}

void write_bytes(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream stream(path, std::ios::binary | std::ios::trunc);
  stream.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  stream.close();
  if (!stream) throw std::runtime_error("cannot write " + vrel::path_text(path));
}

std::string read_bytes(const std::filesystem::path& path) {
  // Shared as a reader in another program would share it, so a writer is never held up.
  const vrel::UniqueFd file(CreateFileW(path.c_str(), GENERIC_READ,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) throw std::runtime_error("cannot open " + vrel::path_text(path));
  std::string bytes;
  std::array<char, 64 * 1024> chunk{};
  DWORD got = 0;
  while (ReadFile(file.get(), chunk.data(), static_cast<DWORD>(chunk.size()), &got, nullptr) &&
         got > 0) {
    bytes.append(chunk.data(), got);
  }
  return bytes;
}

std::vector<std::string> entries_of(const std::filesystem::path& directory) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    names.push_back(vrel::path_text(entry.path().filename()));
  }
  std::sort(names.begin(), names.end());
  return names;
}

ScopedVariable::ScopedVariable(std::wstring name, const std::optional<std::wstring>& value)
    : name_(std::move(name)), saved_(variable(name_)) {
  set_variable(name_, value);
}

ScopedVariable::~ScopedVariable() {
  try {
    set_variable(name_, saved_);
  } catch (const std::exception&) {
    // A destructor cannot report it; the next test's own setting still holds.
  }
}

}  // namespace vrel_windows_test
