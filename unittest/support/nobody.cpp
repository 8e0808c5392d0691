#include "unittest/support/nobody.h"

#include <unistd.h>

#include <cerrno>

#include "base/system_error.h"

namespace test_support {

void become_nobody_if_root() {
  if (::geteuid() != 0) return;
  if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) {
    base::throw_errno("setuid", "nobody");
  }
}

}  // namespace test_support
