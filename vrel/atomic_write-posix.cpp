// Temporary file, fsync, rename, then fsync of the directory so the rename itself lasts.
#include <fcntl.h>
#include <fmt/format.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "vrel/atomic_write.h"
#include "vrel/unique_fd.h"

namespace vrel {
namespace {

// Replaces a file by writing a hidden temporary beside it, syncing that and renaming it over the
// target. The steps in write_file_atomically must keep their order: the data is synced before the
// rename, and the directory after it. TemporaryFile owns the descriptor and the name, and its
// destructor cleans up when a step throws before the rename.
[[noreturn]] void fail(std::string_view call, const std::filesystem::path& path) {
  throw std::system_error(errno, std::generic_category(), std::string(call) + " " + path.string());
}

// Removes the temporary file unless it was renamed into place.
class TemporaryFile {
 public:
  explicit TemporaryFile(const std::filesystem::path& target) {
    // The same directory means the same file system, which rename requires. A target a/b.md gives
    // the pattern a/.b.md.XXXXXX.
    std::string name =
        (target.parent_path() / fmt::format(".{}.XXXXXX", target.filename().string())).string();
    // mkostemp overwrites the six X in this buffer, so name holds the real file name afterwards.
    fd_ = UniqueFd(::mkostemp(name.data(), O_CLOEXEC));
    if (!fd_) fail("mkostemp", name);
    path_ = name;
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile() {
    fd_ = UniqueFd();
    if (!placed_) ::unlink(path_.c_str());
  }

  void write_and_sync(std::string_view bytes) {
    write_all(fd_.get(), bytes, path_.string());
    // Without this sync, a crash after the rename could leave the target's name on missing or
    // partial data.
    if (::fsync(fd_.get()) != 0) fail("fsync", path_);
    fd_.close_checked(path_.string());
  }

  void rename_over(const std::filesystem::path& target) {
    if (::rename(path_.c_str(), target.c_str()) != 0) fail("rename", target);
    // The temporary name is gone now, so the destructor must not unlink it.
    placed_ = true;
  }

 private:
  std::filesystem::path path_;
  UniqueFd fd_;
  bool placed_ = false;
};

void sync_directory(std::filesystem::path directory) {
  // The parent path of a bare file name is empty, which open would refuse.
  if (directory.empty()) directory = ".";
  const UniqueFd fd(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) fail("open", directory);
  if (::fsync(fd.get()) != 0) fail("fsync", directory);
}

}  // namespace

void write_file_atomically(const std::filesystem::path& target, std::string_view bytes) {
  TemporaryFile temporary(target);
  temporary.write_and_sync(bytes);
  temporary.rename_over(target);
  sync_directory(target.parent_path());
}

}  // namespace vrel
