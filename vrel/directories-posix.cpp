// Directory creation, one component at a time so each new one gets mode 0700.
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include "vrel/directories.h"
#include "vrel/unique_fd.h"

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

void create_private_file(const std::filesystem::path& path) {
  const UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd) throw std::system_error(errno, std::generic_category(), "open " + path.string());
}

}  // namespace vrel
