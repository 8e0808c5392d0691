/*
 * As root, hands over a directory and then the process's own identity to one unprivileged user;
 * otherwise the identity stays unchanged.
 */
#include "unittest/support/nobody.h"

#include <unistd.h>

#include <cerrno>

#include "base/system_error.h"

namespace test_support {

void become_nobody_if_root() {
  if (::geteuid() != 0) return;
  // The group goes first: once the user is no longer root, setgid would be refused.
  if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) {
    base::throw_errno("setuid", "nobody");
  }
}

std::filesystem::path directory_for_nobody(const std::filesystem::path& parent) {
  namespace fs = std::filesystem;
  const fs::path directory = parent / "parent";
  fs::create_directory(directory);
  if (::geteuid() == 0) {
    fs::permissions(parent, fs::perms::others_exec, fs::perm_options::add);
    if (::chown(directory.c_str(), kNobody, kNobody) != 0) {
      base::throw_errno("chown", directory.native());
    }
  }
  return directory;
}

}  // namespace test_support
