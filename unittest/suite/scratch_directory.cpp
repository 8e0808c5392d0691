/*
 * Ties a temporary directory's life to an object, which makes it under a unique name and removes
 * it at the end.
 */
#include "scratch_directory.h"

#include <stdlib.h>

#include <cerrno>
#include <string>
#include <system_error>

namespace suite_test {

ScratchDirectory::ScratchDirectory() {
  std::string name = (std::filesystem::temp_directory_path() / "suite-verdicts-XXXXXX").string();
  // mkdtemp writes the final name over the Xs in place, so it needs a writable buffer.
  if (::mkdtemp(name.data()) == nullptr) {
    throw std::system_error(errno, std::generic_category(), "mkdtemp " + name);
  }
  path_ = std::filesystem::canonical(name);
}

ScratchDirectory::~ScratchDirectory() {
  // Taking an error code keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace suite_test
