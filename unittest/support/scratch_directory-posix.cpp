// The scratch directory on Linux: made by mkdtemp under TMPDIR (or /tmp).
#include "unittest/support/scratch_directory.h"

#include <stdlib.h>

#include <cstdlib>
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

}  // namespace

ScratchDirectory::ScratchDirectory() {
  std::string name = (temporary_base() / "unittest-XXXXXX").string();
  if (::mkdtemp(name.data()) == nullptr) base::throw_errno("mkdtemp", name);
  std::error_code error;
  path_ = fs::canonical(name, error);
  if (error) {
    std::error_code ignored;  // the constructor throws, so no destructor will remove it
    fs::remove(name, ignored);
    throw std::system_error(error, "realpath " + name);
  }
}

}  // namespace test_support
