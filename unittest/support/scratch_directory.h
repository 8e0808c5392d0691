// A private directory for one test or benchmark in the temporary directory (TMPDIR or /tmp on
// Linux, GetTempPathW's on Windows), removed with everything in it when it ends, however it
// ends, even where the test took permissions away: the one scratch directory of the project's
// tests and benchmarks.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace test_support {

class ScratchDirectory {
 public:
  // Its name begins with `prefix` (UTF-8: a test that needs a name with spaces or characters
  // outside the ANSI code page gives one), the rest chosen so that the directory is new. On
  // Linux mkdtemp'd, so only this user can enter it; the path is canonical, so it compares
  // equal to what a process working inside it reports. Throws std::system_error.
  explicit ScratchDirectory(std::string_view prefix = "unittest-");
  ~ScratchDirectory();
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  const std::filesystem::path& path() const noexcept { return path_; }
  // path() / name (UTF-8), as UTF-8 text for calls that take a string.
  std::string file(std::string_view name) const;
  // Names (UTF-8) of the entries directly inside, sorted.
  std::vector<std::string> entries() const;

 private:
  std::filesystem::path path_;
};

}  // namespace test_support
