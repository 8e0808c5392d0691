// Private directories and files for vrel's data.
#pragma once

#include <filesystem>

namespace vrel {

// Creates directory and each missing ancestor with mode 0700; existing ones are left as
// they are. Throws std::system_error naming the directory that could not be made.
void make_private_directories(const std::filesystem::path& directory);

// Creates the file at path with mode 0600 when it is missing (a later open by another
// library would use a wider mode); refuses a symbolic link there, as std::system_error.
void create_private_file(const std::filesystem::path& path);

}  // namespace vrel
