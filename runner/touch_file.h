// Creating an empty file where there is none, leaving an existing one as it is.
#pragma once

#include <string>

namespace runner {

// `path` is UTF-8. Throws std::system_error naming the call and the path when it fails.
void touch_file(const std::string& path);

}  // namespace runner
