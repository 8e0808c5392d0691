#include "unittest/support/nobody.h"

#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace test_support {

void become_nobody_if_root() {
  if (::geteuid() != 0) return;
  if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) {
    throw std::system_error(errno, std::generic_category(), "setuid nobody");
  }
}

}  // namespace test_support
