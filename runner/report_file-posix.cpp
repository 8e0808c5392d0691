/*
 * Renames one file over another in a single step that replaces an existing target; a failure
 * throws with errno and names the target.
 */
#include "runner/report_file.h"

#include <cstdio>

#include "base/path_text.h"
#include "base/system_error.h"

namespace runner {

void replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (std::rename(from.c_str(), to.c_str()) != 0) base::throw_errno("rename", base::path_text(to));
}

}  // namespace runner
