// Private directories for vrel's data.
#pragma once

#include <filesystem>

namespace vrel {

// Creates directory and each missing ancestor with mode 0700; existing ones are left as
// they are. Throws std::system_error naming the directory that could not be made.
void make_private_directories(const std::filesystem::path& directory);

}  // namespace vrel
