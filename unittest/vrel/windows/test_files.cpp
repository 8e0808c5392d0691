// Windows: the small file and environment helpers of the product's tests.
#include "test_files.h"

#include <windows.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <stdexcept>
#include <system_error>

#include "vrel/path_text.h"
#include "vrel/unique_fd.h"

namespace vrel_windows_test {
namespace {

// Keeps unset (no value) apart from set but empty, so a later restore can reproduce either state.
std::optional<std::wstring> variable(const std::wstring& name) {
  const DWORD size = GetEnvironmentVariableW(name.c_str(), nullptr, 0);
  if (size == 0) {
    if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    return std::wstring();
  }
  // The size query counts the terminating null, the filling call does not: "abc" gives 4, then 3,
  // and the resize drops the extra character.
  std::wstring value(size, L'\0');
  const DWORD length = GetEnvironmentVariableW(name.c_str(), value.data(), size);
  value.resize(length);
  return value;
}

void set_variable(const std::wstring& name, const std::optional<std::wstring>& value) {
  // A null pointer deletes the variable, while a pointer to an empty string leaves it set and
  // empty.
  if (!SetEnvironmentVariableW(name.c_str(), value ? value->c_str() : nullptr)) {
    throw std::system_error(static_cast<int>(GetLastError()), std::system_category(),
                            "SetEnvironmentVariableW");
  }
}

}  // namespace

void write_bytes(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream stream(path, std::ios::binary | std::ios::trunc);
  stream.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes the buffer, so the check below catches a failed open, write or final flush
  // alike.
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
  // At the end of the file ReadFile succeeds with zero bytes, hence the test on the count as well.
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
  // Directory iteration has no specified order; sorting lets callers compare against a fixed list.
  std::sort(names.begin(), names.end());
  return names;
}

// The old value is read through name_, since the parameter has been moved from; name_ must
// therefore stay declared before saved_.
ScopedVariable::ScopedVariable(std::wstring name, const std::optional<std::wstring>& value)
    : name_(std::move(name)), saved_(variable(name_)) {
  set_variable(name_, value);
}

ScopedVariable::~ScopedVariable() {
  try {
    // With no saved value this unsets the variable again. Nested instances for one name unwind in
    // reverse order, back to the first value.
    set_variable(name_, saved_);
  } catch (const std::exception&) {
    // A destructor cannot report it; the next test's own setting still holds.
  }
}

}  // namespace vrel_windows_test
