// Paths as UTF-8 text and back. On Windows a path is UTF-16 inside and its narrow string()
// uses the ANSI code page, which loses what it cannot hold; these keep every character.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace vrel {

// The path's UTF-8 bytes in its native form (backslashes on Windows); on POSIX its bytes.
std::string path_text(const std::filesystem::path& path);
// A path from UTF-8 text.
std::filesystem::path path_from_text(std::string_view utf8);

}  // namespace vrel
