// Windows: the tests' world: a throw-away directory under the user's temporary folder,
// files written and read as bytes, and an environment variable set for one test.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vrel_windows_test {

class ScratchDirectory {
 public:
  // A new directory whose name holds non-ASCII characters, so that every test also checks
  // that paths outside the ANSI code page survive.
  ScratchDirectory();
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;
  ~ScratchDirectory();  // removes it with its contents; a failure only leaves it behind

  const std::filesystem::path& path() const noexcept { return path_; }

 private:
  std::filesystem::path path_;
};

void write_bytes(const std::filesystem::path& path, std::string_view bytes);
std::string read_bytes(const std::filesystem::path& path);

// Names (as UTF-8) of every entry of directory, sorted.
std::vector<std::string> entries_of(const std::filesystem::path& directory);

// Sets (or, with no value, unsets) a variable of this process's environment for the
// fixture's lifetime, and puts back what was there.
class ScopedVariable {
 public:
  ScopedVariable(std::wstring name, const std::optional<std::wstring>& value);
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;
  ~ScopedVariable();

 private:
  std::wstring name_;
  std::optional<std::wstring> saved_;
};

}  // namespace vrel_windows_test
