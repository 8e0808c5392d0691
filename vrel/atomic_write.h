// Replacing a file so that readers see the old version or the new one, never a mix.
#pragma once

#include <filesystem>
#include <string_view>

namespace vrel {

// Writes bytes to a temporary file beside target (mode 0600), flushes it to disk and
// renames it over target. On any failure the temporary is removed, target is left as it
// was, and std::system_error names the call and path. On Windows a reader holding target
// open blocks the rename; it is retried for up to a second.
void write_file_atomically(const std::filesystem::path& target, std::string_view bytes);

}  // namespace vrel
