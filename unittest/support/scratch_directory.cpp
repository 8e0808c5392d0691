// The scratch directory on both platforms: what it holds, named as UTF-8 text.
#include "unittest/support/scratch_directory.h"

#include <algorithm>

#include "base/path_text.h"

namespace test_support {

namespace fs = std::filesystem;

std::string ScratchDirectory::file(std::string_view name) const {
  return base::path_text(path_ / base::path_from_text(name));
}

std::vector<std::string> ScratchDirectory::entries() const {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(path_)) {
    names.push_back(base::path_text(entry.path().filename()));
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace test_support
