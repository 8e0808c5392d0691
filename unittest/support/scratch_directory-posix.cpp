// The scratch directory on Linux: made by mkdtemp under TMPDIR (or /tmp), and emptied and
// removed however the test left it.
#include "unittest/support/scratch_directory.h"

#include <stdlib.h>

#include <cstdlib>
#include <string>
#include <system_error>

#include "base/system_error.h"

namespace test_support {

namespace fs = std::filesystem;

namespace {

// TMPDIR when set, as the C library's own temporary files do; /tmp otherwise.
fs::path temporary_base() {
  const char* tmpdir = std::getenv("TMPDIR");
  return tmpdir != nullptr && *tmpdir != '\0' ? fs::path(tmpdir) : fs::path("/tmp");
}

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

ScratchDirectory::ScratchDirectory(const fs::path& prefix) {
  std::string name = (temporary_base() / (prefix.native() + "XXXXXX")).string();
  if (::mkdtemp(name.data()) == nullptr) base::throw_errno("mkdtemp", name);
  std::error_code error;
  path_ = fs::canonical(name, error);
  if (error) {
    std::error_code ignored;  // the constructor throws, so no destructor will remove it
    fs::remove(name, ignored);
    throw std::system_error(error, "realpath " + name);
  }
}

ScratchDirectory::~ScratchDirectory() {
  // A destructor cannot report; whatever still resists removal stays behind.
  restore_owner_permissions(path_);
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

}  // namespace test_support
