// Directory creation, one component at a time so each new one gets mode 0700.
#include "vrel/directories.h"

#include <sys/stat.h>

#include <cerrno>
#include <system_error>

namespace vrel {

void make_private_directories(const std::filesystem::path& directory) {
  std::filesystem::path partial;
  for (const auto& component : directory) {
    partial /= component;
    if (::mkdir(partial.c_str(), 0700) == 0) continue;
    const int error = errno;
    struct stat status {};
    // An existing directory (or a link to one) is fine; anything else stops here.
    if (error == EEXIST && ::stat(partial.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
      continue;
    }
    throw std::system_error(error == EEXIST ? ENOTDIR : error, std::generic_category(),
                            "mkdir " + partial.string());
  }
}

}  // namespace vrel
