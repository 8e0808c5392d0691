// The scratch directory on both platforms: emptied and removed however the test left it.
#include "unittest/support/scratch_directory.h"

#include <algorithm>
#include <system_error>

namespace test_support {

namespace fs = std::filesystem;

namespace {

// Gives back to every directory the owner permissions a test may have taken away, so that an
// unprivileged run can still list and empty them. Links are not followed out of the tree.
void restore_owner_permissions(const fs::path& root) {
  std::error_code ignored;  // one entry that resists must not stop the walk
  fs::permissions(root, fs::perms::owner_all, fs::perm_options::add, ignored);
  std::error_code walk;
  for (auto it = fs::recursive_directory_iterator(root, walk);
       !walk && it != fs::recursive_directory_iterator(); it.increment(walk)) {
    if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
  }
}

}  // namespace

ScratchDirectory::~ScratchDirectory() {
  // A destructor cannot report; whatever still resists removal stays behind.
  restore_owner_permissions(path_);
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

std::vector<std::string> ScratchDirectory::entries() const {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(path_)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace test_support
