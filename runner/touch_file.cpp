#include "runner/touch_file.h"

#include <fstream>

#include "base/path_text.h"
#include "base/system_error.h"

namespace runner {

void touch_file(const std::string& path) {
  // Opened for appending, a missing file is created and an existing one left as it is.
  const std::ofstream file(base::path_from_text(path), std::ios::app | std::ios::binary);
  // The C library's open beneath (fopen; on Windows _wfopen) leaves its reason in errno.
  if (!file.is_open()) base::throw_errno("open", path);
}

void append_to_file(const std::string& path, std::string_view text) {
  std::ofstream file(base::path_from_text(path), std::ios::app | std::ios::binary);
  if (!file.is_open()) base::throw_errno("open", path);
  errno = 0;
  file.write(text.data(), static_cast<std::streamsize>(text.size()));
  file.close();
  if (!file) base::throw_system_error(errno != 0 ? errno : EIO, "write " + path);
}

}  // namespace runner
