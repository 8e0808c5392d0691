/*
 * O_CREAT without O_TRUNC makes a missing file and keeps an existing one's contents; failure
 * throws.
 */
#include "runner/touch_file.h"

#include <fcntl.h>

#include "base/system_error.h"
#include "base/unique_fd.h"

namespace runner {

void touch_file(const std::string& path) {
  const base::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
  if (!fd) base::throw_errno("open", path);
}

}  // namespace runner
