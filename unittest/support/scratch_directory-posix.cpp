// The scratch directory on Linux: made by mkdtemp under TMPDIR (or /tmp), and removed by the
// project's one tree remover however the test left it.
#include "unittest/support/scratch_directory.h"

#include <stdlib.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <system_error>

#include "base/remove_tree.h"
#include "base/system_error.h"

namespace test_support {

namespace fs = std::filesystem;

namespace {

// TMPDIR when set, as the C library's own temporary files do; /tmp otherwise.
fs::path temporary_base() {
  const char* tmpdir = std::getenv("TMPDIR");
  return tmpdir != nullptr && *tmpdir != '\0' ? fs::path(tmpdir) : fs::path("/tmp");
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
  // Permissions a test took away are given back, and no link is followed out of the tree;
  // whatever still resists stays behind, as a destructor cannot report.
  base::remove_tree(path_, std::chrono::milliseconds(0));
}

}  // namespace test_support
