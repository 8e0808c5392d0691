// Windows: the tests' world: the name their scratch directories begin with, files written and
// read as bytes, and an environment variable set for one test.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "unittest/support/scratch_directory.h"

namespace vrel_windows_test {

using test_support::ScratchDirectory;

// The start of every scratch directory's name here: Latin-1, Cyrillic and CJK, which no single
// code page holds, so that every test also checks that such paths survive.
inline constexpr const wchar_t* kScratchPrefix = L"vrel-t\u00e9st-\u0414\u0416-\u6587-";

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
