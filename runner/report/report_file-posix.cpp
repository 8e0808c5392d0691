#include "runner/report/report_file.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>
#include <system_error>
#include <utility>

#include "base/path_text.h"
#include "base/system_error.h"
#include "base/unique_fd.h"

namespace runner {
namespace {

// Links followed before giving up, as the kernel's own limit for a path.
constexpr int kMaxLinkHops = 40;
// Bytes per write to a stream, so that a bound is checked between them.
constexpr std::size_t kStreamChunk = 64 * 1024;

// Whether PATH is one of a process's open descriptors (/proc/self/fd/N, /dev/fd/N and
// /dev/stdout, which lead there): its link names the descriptor's file, not a place to
// replace.
bool names_a_descriptor(const std::filesystem::path& path) {
  std::error_code error;
  const std::filesystem::path folder = std::filesystem::canonical(path.parent_path(), error);
  if (error) return false;
  const std::string text = folder.native();
  return text.starts_with("/proc/") && folder.filename() == "fd";
}

// Where the links from PATH end, and whether one of them was a descriptor's.
struct LinkEnd {
  std::filesystem::path path;
  bool through_descriptor = false;
};

LinkEnd follow_links(const std::filesystem::path& path) {
  std::filesystem::path current = path;
  for (int hops = 0; hops < kMaxLinkHops; ++hops) {
    std::error_code error;
    if (!std::filesystem::is_symlink(std::filesystem::symlink_status(current, error))) {
      return {current, false};
    }
    if (names_a_descriptor(current)) return {current, true};
    const std::filesystem::path target = std::filesystem::read_symlink(current, error);
    if (error) throw std::system_error(error, "readlink " + base::path_text(current));
    current = target.is_absolute() ? target : current.parent_path() / target;
  }
  base::throw_system_error(ELOOP, "readlink " + base::path_text(path));
}

class DescriptorStream final : public ThroughStream {
 public:
  DescriptorStream(base::UniqueFd fd, std::string path)
      : fd_(std::move(fd)), path_(std::move(path)) {}

  void write(std::span<const std::string_view> pieces,
             std::optional<std::chrono::milliseconds> bound) override {
    using Clock = std::chrono::steady_clock;
    const std::optional<Clock::time_point> deadline =
        bound ? std::optional(Clock::now() + *bound) : std::nullopt;
    for (std::string_view piece : pieces) {
      while (!piece.empty()) {
        wait_until_writable(deadline);
        const ssize_t written =
            ::write(fd_.get(), piece.data(), std::min(piece.size(), kStreamChunk));
        if (written < 0) {
          if (errno == EINTR || errno == EAGAIN) continue;
          base::throw_errno("write", path_);
        }
        piece.remove_prefix(static_cast<std::size_t>(written));
      }
    }
  }

 private:
  void wait_until_writable(std::optional<std::chrono::steady_clock::time_point> deadline) const {
    pollfd polled{fd_.get(), POLLOUT, 0};
    for (;;) {
      int timeout = -1;
      if (deadline) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(
            *deadline - std::chrono::steady_clock::now());
        timeout = static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
      }
      const int ready = poll(&polled, 1, timeout);
      if (ready > 0) return;  // writable, or an error the write will name
      if (ready == 0) base::throw_system_error(ETIMEDOUT, "write " + path_);
      if (errno != EINTR) base::throw_errno("poll", path_);
    }
  }

  base::UniqueFd fd_;
  std::string path_;
};

// A descriptor link to a socket cannot be opened: its descriptor is taken instead.
base::UniqueFd duplicate_descriptor(const std::filesystem::path& link) {
  const std::string name = link.filename().native();
  if (name.empty() ||
      !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return {};
  }
  return base::UniqueFd(fcntl(std::stoi(name), F_DUPFD_CLOEXEC, 0));
}

bool is_socket_node(const std::filesystem::path& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 && S_ISSOCK(status.st_mode);
}

// A Unix socket in the file system takes a connection instead of an open (stream sockets;
// a datagram one cannot carry a report whole).
base::UniqueFd connect_socket(const std::filesystem::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.native().size() >= sizeof address.sun_path) {
    base::throw_system_error(ENAMETOOLONG, "connect " + base::path_text(path));
  }
  std::copy(path.native().begin(), path.native().end(), address.sun_path);
  base::UniqueFd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) base::throw_errno("socket", base::path_text(path));
  // The cast is the sockets API's own.
  if (connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    base::throw_errno("connect", base::path_text(path));
  }
  return fd;
}

// Opens a destination that is not replaced. A FIFO's open waits for its reader, as a shell's
// redirection does; the writes are then made without blocking, on a description of the
// suite's own. A regular file reached through a descriptor link is appended to, after what
// its other writers wrote.
std::unique_ptr<ThroughStream> open_stream(const std::filesystem::path& path, const LinkEnd& end,
                                           bool regular) {
  const int flags = O_WRONLY | O_CLOEXEC | O_NOCTTY | (regular ? O_APPEND : 0);
  base::UniqueFd fd(::open(path.c_str(), flags));
  if (!fd && errno == ENXIO && end.through_descriptor) fd = duplicate_descriptor(end.path);
  if (!fd && errno == ENXIO && !end.through_descriptor && is_socket_node(path)) {
    fd = connect_socket(path);
  }
  if (!fd) base::throw_errno("open", base::path_text(path));
  struct stat opened {};
  if (fstat(fd.get(), &opened) == 0 && (S_ISFIFO(opened.st_mode) || S_ISCHR(opened.st_mode) ||
                                        (S_ISSOCK(opened.st_mode) && !end.through_descriptor))) {
    const int status = fcntl(fd.get(), F_GETFL);
    if (status >= 0) fcntl(fd.get(), F_SETFL, status | O_NONBLOCK);
  }
  return std::make_unique<DescriptorStream>(std::move(fd), base::path_text(path));
}

}  // namespace

ReportDestination open_report_destination(const std::filesystem::path& path) {
  const LinkEnd end = follow_links(path);
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) {
    if (errno != ENOENT || end.through_descriptor) base::throw_errno("stat", base::path_text(path));
    return {.file = end.path, .stream = nullptr};  // made by the first write
  }
  const bool regular = S_ISREG(status.st_mode);
  if (regular && !end.through_descriptor) return {.file = end.path, .stream = nullptr};
  return {.file = {}, .stream = open_stream(path, end, regular)};
}

void write_whole_file(const std::filesystem::path& path, std::span<const std::string_view> pieces) {
  base::UniqueFd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (!file) base::throw_errno("open", base::path_text(path));
  for (std::string_view piece : pieces) {
    while (!piece.empty()) {
      const ssize_t written = ::write(file.get(), piece.data(), piece.size());
      if (written < 0) {
        if (errno == EINTR) continue;
        base::throw_errno("write", base::path_text(path));
      }
      piece.remove_prefix(static_cast<std::size_t>(written));
    }
  }
  // close can report a deferred write error (NFS, a full quota); the descriptor goes either way.
  if (file.close() != 0) base::throw_errno("close", base::path_text(path));
}

void replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (std::rename(from.c_str(), to.c_str()) != 0) base::throw_errno("rename", base::path_text(to));
}

}  // namespace runner
