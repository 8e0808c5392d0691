/*
 * Mounts a 64 KiB tmpfs on a new directory and can fill it up; a failed mount is recorded, not
 * thrown.
 */
#include "unittest/support/small_file_system.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace test_support {

SmallFileSystem::SmallFileSystem(const std::filesystem::path& parent) : path_(parent / "small") {
  std::filesystem::create_directory(path_);
  if (mount("tmpfs", path_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k,mode=0700") == 0) {
    mounted_ = true;
  } else {
    why_not_ = std::string("mount tmpfs: ") + std::strerror(errno);
  }
}

// Detaching takes the mount out of the tree at once; the directory it covered is left in place.
SmallFileSystem::~SmallFileSystem() {
  if (mounted_) umount2(path_.c_str(), MNT_DETACH);
}

void SmallFileSystem::fill() const {
  const std::string filler = (path_ / "filler").string();
  const int fd = open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return;
  const std::string block(4096, 'f');
  // Each loop ends when a write fails or takes nothing, as on a full disk: 64 KiB holds at most 16
  // of these blocks.
  while (write(fd, block.data(), block.size()) > 0) {
  }
  // What is left is less than a block: a byte at a time takes it too.
  while (write(fd, "f", 1) > 0) {
  }
  close(fd);
}

}  // namespace test_support
