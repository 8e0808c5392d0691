// Paths as UTF-8 text and back, the same on every platform: on Windows a path is UTF-16
// inside, and its narrow string() would use the ANSI code page, losing what it cannot hold.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace base {

// The path's UTF-8 bytes, in its native form (backslashes on Windows).
std::string path_text(const std::filesystem::path& path);
// A path from UTF-8 text.
std::filesystem::path path_from_text(std::string_view utf8);

}  // namespace base
