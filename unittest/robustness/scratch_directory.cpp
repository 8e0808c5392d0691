/*
 * Creates a uniquely named directory below TMPDIR, or /tmp when that is unset or empty, and
 * deletes it on destruction.
 */
#include "scratch_directory.h"

#include <stdlib.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace robustness {

namespace fs = std::filesystem;

ScratchDirectory::ScratchDirectory() {
  const char* tmpdir = std::getenv("TMPDIR");
  const fs::path base = tmpdir != nullptr && *tmpdir != '\0' ? tmpdir : "/tmp";
  std::string name = (base / "robustness-test-XXXXXX").string();
  // mkdtemp overwrites the X's in place, so path_ is taken from `name` only afterwards.
  if (::mkdtemp(name.data()) == nullptr) {
    throw std::system_error(errno, std::generic_category(), "mkdtemp " + name);
  }
  path_ = name;
}

ScratchDirectory::~ScratchDirectory() {
  std::error_code error;
  // The error_code overload reports a failed removal without throwing out of the destructor.
  fs::remove_all(path_, error);
}

std::vector<std::string> ScratchDirectory::entries() const {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(path_)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace robustness
