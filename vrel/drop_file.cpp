// Drop names and the careful reading of a drop.
#include "vrel/drop_file.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "vrel/unique_fd.h"

namespace vrel {
namespace {

EntryIdentity identity_of(const struct stat& status) {
  return {.device = status.st_dev,
          .inode = status.st_ino,
          .size = status.st_size,
          .modified = status.st_mtim,
          .type = status.st_mode & S_IFMT};
}

std::string_view type_name(mode_t type) {
  switch (type) {
    case S_IFDIR:
      return "a directory";
    case S_IFLNK:
      return "a symbolic link";
    case S_IFIFO:
      return "a FIFO";
    case S_IFSOCK:
      return "a socket";
    case S_IFCHR:
    case S_IFBLK:
      return "a device";
    default:
      return "not a regular file";
  }
}

DropProbe skipped(std::optional<EntryIdentity> identity, std::string reason) {
  return {.state = DropProbe::State::skipped,
          .identity = identity,
          .skip_reason = std::move(reason),
          .text = {}};
}

// Reads at most expected + 1 bytes, so a file that grew since fstat is noticed.
std::string read_up_to(int fd, std::size_t expected, const std::filesystem::path& path) {
  std::string bytes(expected + 1, '\0');
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    const ssize_t got = ::read(fd, bytes.data() + filled, bytes.size() - filled);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw std::system_error(errno, std::generic_category(), "read " + path.string());
    }
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  bytes.resize(filled);
  return bytes;
}

}  // namespace

bool EntryIdentity::operator==(const EntryIdentity& other) const {
  return device == other.device && inode == other.inode && size == other.size &&
         modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec &&
         type == other.type;
}

std::string_view kind_name(DropKind kind) {
  return kind == DropKind::commune ? "commune" : "signoff";
}

std::filesystem::path drop_path(const std::filesystem::path& work_directory,
                                std::string_view agent_id, DropKind kind) {
  return work_directory / ".claude" / fmt::format("{}-{}.md", agent_id, kind_name(kind));
}

std::optional<EntryIdentity> entry_identity(const std::filesystem::path& path) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
    throw std::system_error(errno, std::generic_category(), "lstat " + path.string());
  }
  return identity_of(status);
}

DropProbe read_drop(const std::filesystem::path& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd) {
    const int error = errno;
    if (error == ENOENT || error == ENOTDIR) return {};
    const auto identity = entry_identity(path);
    if (error == ELOOP && identity && identity->type == S_IFLNK) {
      return skipped(identity, "a symbolic link");
    }
    return skipped(identity, fmt::format("cannot open: {}", std::strerror(error)));
  }
  struct stat before {};
  if (::fstat(fd.get(), &before) != 0) {
    throw std::system_error(errno, std::generic_category(), "fstat " + path.string());
  }
  const EntryIdentity identity = identity_of(before);
  if (!S_ISREG(before.st_mode)) return skipped(identity, std::string(type_name(identity.type)));
  const auto too_big = fmt::format("larger than {} bytes", kMaxDropBytes);
  if (static_cast<std::size_t>(before.st_size) > kMaxDropBytes) return skipped(identity, too_big);

  std::string text = read_up_to(fd.get(), static_cast<std::size_t>(before.st_size), path);
  struct stat after {};
  if (::fstat(fd.get(), &after) != 0) {
    throw std::system_error(errno, std::generic_category(), "fstat " + path.string());
  }
  // A writer still at work: what was read may be torn, so it is not used, and no
  // identity is kept so that the next look reads it again.
  if (!(identity_of(after) == identity) || text.size() != static_cast<std::size_t>(after.st_size)) {
    DropProbe changing;
    changing.state = DropProbe::State::changing;
    return changing;
  }
  return {.state = DropProbe::State::read,
          .identity = identity,
          .skip_reason = {},
          .text = std::move(text)};
}

}  // namespace vrel
