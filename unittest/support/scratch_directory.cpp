// The scratch directory on both platforms: what it holds.
#include "unittest/support/scratch_directory.h"

#include <algorithm>

namespace test_support {

namespace fs = std::filesystem;

std::vector<std::string> ScratchDirectory::entries() const {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(path_)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace test_support
