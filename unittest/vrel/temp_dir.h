// A throw-away directory for one test, removed with its contents on every path.
#pragma once

#include <filesystem>

namespace vrel_test {

class TempDir {
 public:
  TempDir();  // a new directory under the system's temporary directory
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir();

  const std::filesystem::path& path() const noexcept { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace vrel_test
