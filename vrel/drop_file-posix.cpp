// The careful reading of a drop: opened without following a link or blocking, checked
// by fstat before and after.
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "vrel/drop_file.h"
#include "vrel/unique_fd.h"

namespace vrel {
namespace {

// Reads a drop file while other processes may be writing or replacing it. read_drop opens the
// path, takes an EntryIdentity from the open descriptor, reads the text and takes the identity
// again; the text is returned only if both agree. Entries that cannot be opened, are not regular
// files or are too large come back as skipped with a reason, while unexpected system errors are
// thrown. entry_identity gives the same kind of identity from the path alone, without opening it.
EntryType type_of(mode_t mode) {
  switch (mode & S_IFMT) {
    case S_IFREG:
      return EntryType::regular;
    case S_IFDIR:
      return EntryType::directory;
    case S_IFLNK:
      return EntryType::symbolic_link;
    case S_IFIFO:
      return EntryType::fifo;
    case S_IFSOCK:
      return EntryType::socket;
    case S_IFCHR:
    case S_IFBLK:
      return EntryType::device;
    default:
      return EntryType::other;
  }
}

EntryIdentity identity_of(const struct stat& status) {
  return {.device = static_cast<std::uint64_t>(status.st_dev),
          .inode = static_cast<std::uint64_t>(status.st_ino),
          .size = static_cast<std::int64_t>(status.st_size),
          .modified = status.st_mtim,
          .type = type_of(status.st_mode)};
}

DropProbe skipped(std::optional<EntryIdentity> identity, std::string reason) {
  return {.state = DropProbe::State::skipped,
          .identity = identity,
          .skip_reason = std::move(reason),
          .text = {}};
}

// Reads at most expected + 1 bytes, so a file that grew since fstat is noticed.
std::string read_up_to(int fd, std::size_t expected, const std::filesystem::path& path) {
  // With 10 bytes expected the buffer holds 11, so a file that has grown fills the extra byte and
  // its length no longer matches the earlier size.
  std::string bytes(expected + 1, '\0');
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    const ssize_t got = ::read(fd, bytes.data() + filled, bytes.size() - filled);
    if (got < 0) {
      // A signal interrupted the call before any data arrived, so it is repeated.
      if (errno == EINTR) continue;
      throw std::system_error(errno, std::generic_category(), "read " + path.string());
    }
    // End of file may come early if the file shrank; the resize below drops the unused zero bytes.
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  bytes.resize(filled);
  return bytes;
}

}  // namespace

std::optional<EntryIdentity> entry_identity(const std::filesystem::path& path) {
  struct stat status {};
  // lstat describes a symbolic link itself, not its target, which lets read_drop recognise one.
  if (::lstat(path.c_str(), &status) != 0) {
    // A missing entry, or a parent that is not a directory, counts as absence and not as an error.
    if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
    throw std::system_error(errno, std::generic_category(), "lstat " + path.string());
  }
  return identity_of(status);
}

DropProbe read_drop(const std::filesystem::path& path) {
  // Without O_NONBLOCK, opening a FIFO that has no writer would hang here, before its type could
  // be checked.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd) {
    // entry_identity makes its own system call, which can overwrite errno, so the value is saved
    // first.
    const int error = errno;
    if (error == ENOENT || error == ENOTDIR) return {};
    const auto identity = entry_identity(path);
    // ELOOP can also come from a chain of links among the parent directories, so the entry's own
    // type is checked as well.
    if (error == ELOOP && identity && identity->type == EntryType::symbolic_link) {
      return skipped(identity, "a symbolic link");
    }
    return skipped(identity, fmt::format("cannot open: {}", std::strerror(error)));
  }
  struct stat before {};
  // fstat works on the open descriptor, so it describes the file being read even if the path is
  // replaced meanwhile.
  if (::fstat(fd.get(), &before) != 0) {
    throw std::system_error(errno, std::generic_category(), "fstat " + path.string());
  }
  const EntryIdentity identity = identity_of(before);
  if (!S_ISREG(before.st_mode))
    return skipped(identity, std::string(entry_type_name(identity.type)));
  const auto too_big = fmt::format("larger than {} bytes", kMaxDropBytes);
  // Checked before reading, so the limit also bounds the buffer; a file of exactly kMaxDropBytes
  // is accepted.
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
