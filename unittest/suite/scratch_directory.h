// A temporary directory for one test case, deleted with its contents when released.
#pragma once

#include <filesystem>

namespace suite_test {

class ScratchDirectory {
 public:
  // Creates it in the system's temporary directory; the path is canonical, so it compares
  // equal to what a process working inside it reports. Throws std::system_error.
  ScratchDirectory();
  ~ScratchDirectory();
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  const std::filesystem::path& path() const noexcept { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace suite_test
