/*
 * OPEN_ALWAYS creates a missing file and opens an existing one without truncating it; the share
 * flags tolerate handles already open for reading, writing or deleting.
 */
#include "runner/touch_file.h"

#include <windows.h>

#include "base/unique_handle.h"
#include "base/wide_text.h"
#include "base/windows_error.h"

namespace runner {

void touch_file(const std::string& path) {
  const base::UniqueHandle file(CreateFileW(base::widen(path).c_str(), GENERIC_WRITE,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                            nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) base::throw_last_error("CreateFileW", path);
}

}  // namespace runner
