// A fresh directory per test under the system temp directory, removed with everything in it
// when the test ends, however it ends. Independent of the fixtures under test.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace robustness {

class ScratchDirectory {
 public:
  ScratchDirectory();
  ~ScratchDirectory();
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // Names of the entries directly inside, sorted.
  std::vector<std::string> entries() const;

 private:
  std::filesystem::path path_;
};

}  // namespace robustness
