// Windows: a path in the extended form (\\?\C:\..., \\?\UNC\server\share\...) for the wide
// API, which then takes it literally: no MAX_PATH limit (a 128-character agent id under a
// deep temporary folder passes 260), and no rewriting of names, so an agent "a." keeps a
// directory of its own instead of sharing "a"'s, and "CON" is a name, not the console.
#pragma once

#include <filesystem>
#include <string>

namespace vrel {

// path made absolute against the current directory, "." and ".." resolved by the text
// alone (not by GetFullPathNameW, which drops trailing dots and spaces), then prefixed.
std::wstring long_path(const std::filesystem::path& path);

}  // namespace vrel
