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
  // Its name begins with `prefix` (on Windows a wide string, or base::path_from_text's, for
  // characters outside the ANSI code page), the rest chosen so that the directory is new. On
  // Linux mkdtemp'd, so only this user can enter it; the path is canonical, so it compares
  // equal to what a process working inside it reports. Throws std::system_error.
  explicit ScratchDirectory(const std::filesystem::path& prefix = "unittest-");
  ~ScratchDirectory();
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  const std::filesystem::path& path() const noexcept { return path_; }
  // path() / name, as a string for calls that take one.
  std::string file(std::string_view name) const { return (path_ / name).string(); }
  // Names of the entries directly inside, sorted.
  std::vector<std::string> entries() const;

 private:
  std::filesystem::path path_;
};

}  // namespace test_support
