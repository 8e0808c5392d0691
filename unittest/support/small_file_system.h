// A file system of a few kibibytes of its own for one test (Linux: a tmpfs, mounted by root),
// so that a test can make a disk full without filling the machine's. Where mounting is not
// allowed (no root, Windows) it is not mounted, and the test skips what needs it.
#pragma once

#include <filesystem>
#include <string>

namespace test_support {

class SmallFileSystem {
 public:
  // Mounts it at PARENT/small.
  explicit SmallFileSystem(const std::filesystem::path& parent);
  ~SmallFileSystem();  // unmounts it, even while files in it are still open
  SmallFileSystem(const SmallFileSystem&) = delete;
  SmallFileSystem& operator=(const SmallFileSystem&) = delete;

  bool mounted() const { return mounted_; }
  // Why it is not mounted, when it is not.
  const std::string& why_not() const { return why_not_; }
  const std::filesystem::path& path() const { return path_; }
  // Takes the space that is left with a file of its own, "filler".
  void fill() const;

 private:
  std::filesystem::path path_;
  bool mounted_ = false;
  std::string why_not_;
};

}  // namespace test_support
