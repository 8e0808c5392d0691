// mkdtemp and a forgiving recursive removal.
#include "temp_dir.h"

#include <stdlib.h>

#include <cerrno>
#include <string>
#include <system_error>

namespace vrel_test {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "vrel-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
  }
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;  // a destructor cannot report; leftovers stay in /tmp
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace vrel_test
