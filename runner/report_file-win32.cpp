#include "runner/report_file.h"

#include <windows.h>

#include "base/path_text.h"
#include "base/windows_error.h"

namespace runner {

// MoveFileExW itself: the C runtime's rename refuses a target that exists.
void replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) == 0) {
    base::throw_last_error("MoveFileExW", base::path_text(to));
  }
}

}  // namespace runner
