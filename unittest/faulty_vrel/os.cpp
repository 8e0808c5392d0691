/*
 * Wraps POSIX calls on files, clocks, standard input, signals and processes, with throw_errno
 * turning errno into an exception. File output goes through write_all, and descriptors opened by
 * path are owned by Descriptor, so they are closed when that exception unwinds. A process left
 * behind ends in sleep_until_killed, which bounds its life. answer_sigterm changes how the whole
 * process handles SIGTERM, and a child forked later inherits that.
 */
#include "os.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <system_error>
#include <thread>

namespace faulty_vrel {

// Call it straight after the failing call: errno is read on entry, before unwinding closes
// descriptors, which could overwrite it.
void throw_errno(const char* call) {
  throw std::system_error(errno, std::generic_category(), call);
}

void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // write may take only part: if 4 of 10 bytes go, the loop comes round with the other 6. An
    // interrupted call wrote nothing and is repeated with the same bytes.
    const auto written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      throw_errno("write");
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

void write_to(Stream stream, std::string_view bytes) {
  if (stream == Stream::out) write_all(STDOUT_FILENO, bytes);
  if (stream == Stream::err) write_all(STDERR_FILENO, bytes);
}

namespace {

// Closes a descriptor on every path.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

void write_file(const std::filesystem::path& path, std::string_view bytes, bool append) {
  const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC);
  const Descriptor file(::open(path.c_str(), flags, 0644));
  if (file.get() < 0) throw_errno("open");
  write_all(file.get(), bytes);
}

void make_fifo(const std::filesystem::path& path) {
  // mkfifo fails on an existing name, so the old entry goes first; removing a missing one is no
  // error.
  std::filesystem::remove(path);
  if (::mkfifo(path.c_str(), 0644) != 0) throw_errno("mkfifo");
}

void extend_file(const std::filesystem::path& path, std::uintmax_t size) {
  // There is no O_CREAT, so the file must already exist. The ftruncate below would also cut a file
  // longer than SIZE.
  const Descriptor file(::open(path.c_str(), O_WRONLY | O_CLOEXEC));
  if (file.get() < 0) throw_errno("open");
  if (::ftruncate(file.get(), static_cast<off_t>(size)) != 0) throw_errno("ftruncate");
}

std::string read_file(const std::filesystem::path& path) {
  const Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) throw_errno("open");
  std::string bytes;
  char buffer[4096];
  for (;;) {
    const auto got = ::read(file.get(), buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw_errno("read");
    }
    if (got == 0) return bytes;
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
}

std::timespec wall_clock() {
  std::timespec now{};
  if (::clock_gettime(CLOCK_REALTIME, &now) != 0) throw_errno("clock_gettime");
  return now;
}

bool later(const std::timespec& a, const std::timespec& b) {
  // Nanoseconds count only when the seconds tie: 5 s 900 ns is not later than 6 s 100 ns. Equal
  // times give false.
  return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
}

std::string utc_text(const std::timespec& t) {
  std::tm parts{};
  if (::gmtime_r(&t.tv_sec, &parts) == nullptr) throw_errno("gmtime_r");
  char text[32];
  const auto length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return std::string(text, length);
}

std::string_view standard_input_state() {
  pollfd input{STDIN_FILENO, POLLIN, 0};
  const int ready = ::poll(&input, 1, 1000);
  if (ready == 0) return "open";
  if (ready < 0 || (input.revents & POLLNVAL) != 0) return "closed";
  char byte = 0;
  // Reading is what tells end of file from data, as poll reports both as ready. It takes one byte
  // from the input, which later readers will not see.
  const auto got = ::read(STDIN_FILENO, &byte, 1);
  return got == 0 ? "eof" : got > 0 ? "data" : "closed";
}

// The parent returns once the child has left its group (or is under way in it), so that
// killing the group cannot end it first.
void leave_a_process(Leftover where) {
  int left[2];
  if (::pipe(left) != 0) throw_errno("pipe");
  const pid_t child = ::fork();
  if (child < 0) throw_errno("fork");
  if (child > 0) {
    ::close(left[1]);
    char byte = 0;
    // The parent has closed its own write end, so this read returns 0 once the child closes the
    // last one, or dies.
    while (::read(left[0], &byte, 1) < 0 && errno == EINTR) {
    }
    ::close(left[0]);
    return;
  }
  if (where == Leftover::own_session) ::setsid();
  const int null = ::open("/dev/null", O_RDWR);
  for (int fd = 0; fd <= 2; ++fd) ::dup2(null, fd);
  ::close(left[1]);  // the parent's read ends
  sleep_until_killed();
}

namespace {

extern "C" void flush_and_exit(int /*signal*/) {
  // Only what a signal handler may call: write and _exit.
  static constexpr std::string_view kFlushed = "faulty_vrel: flushed on SIGTERM\n";
  static_cast<void>(::write(STDERR_FILENO, kFlushed.data(), kFlushed.size()));
  ::_exit(0);
}

}  // namespace

void answer_sigterm(SigtermAnswer answer) {
  if (answer == SigtermAnswer::dies) return;
  struct sigaction action {};
  action.sa_handler = answer == SigtermAnswer::flushes ? flush_and_exit : SIG_IGN;
  sigemptyset(&action.sa_mask);
  if (::sigaction(SIGTERM, &action, nullptr) != 0) throw_errno("sigaction");
}

void sleep_until_killed() {
  std::this_thread::sleep_for(std::chrono::minutes(2));
  // _Exit runs no atexit handlers or static destructors, so a forked child does not repeat the
  // parent's clean-up.
  std::_Exit(124);
}

void read_freed_memory() {
  // Kept in a volatile pointer, so that neither the optimiser nor the compiler's
  // use-after-free warning follows it across the free.
  char* volatile block = static_cast<char*>(std::malloc(16));
  if (block == nullptr) return;
  block[0] = 'x';
  std::free(block);
  const volatile char read = block[0];  // the fault, on purpose
  static_cast<void>(read);
}

}  // namespace faulty_vrel
