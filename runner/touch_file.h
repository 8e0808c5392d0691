// Creating an empty file where there is none, leaving an existing one as it is; appending to
// one (a CI system's summary file, which other steps write too).
#pragma once

#include <string>
#include <string_view>

namespace runner {

// `path` is UTF-8. Throws std::system_error naming the call and the path when it fails.
void touch_file(const std::string& path);
// Appends TEXT to the file at PATH (UTF-8), made if missing. Throws std::system_error naming
// the call and the path when it fails.
void append_to_file(const std::string& path, std::string_view text);

}  // namespace runner
