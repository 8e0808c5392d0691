// child_probe: a child program for the process-layer tests. It runs no shell, writes no
// file, reads nothing but its standard input and /proc/self, and parses nothing beyond
// its own steps; only the `background` and `daemon` steps leave a process behind, and
// that one exits by itself after the seconds given.
//
// Usage: child_probe STEP... — the steps run in order, then it exits 0:
//   out TEXT / err TEXT       write TEXT to standard output / standard error
//   exit CODE                 exit with CODE at once
//   stdin-count               print how many bytes standard input held before end of file
//   flood MIB                 write MIB MiB of the flood pattern to both outputs, 64 KiB
//                             chunks taking turns
//   sleep-forever             sleep until killed
//   background SECONDS        fork a process that keeps both outputs open and sleeps;
//                             print "background PID\n"
//   background-setsid SECONDS the same, the process first leaving the group with setsid
//   background-detached SECONDS
//                             the same, the process then putting /dev/null on 0, 1 and 2
//   daemon SECONDS            fork, setsid, fork again and let the middle process exit, so
//                             that the sleeper is orphaned at once; it holds /dev/null on
//                             0, 1 and 2; print "background PID\n" (the sleeper's pid)
//   env                       print every environment entry, each followed by a NUL byte
//   getenv NAME               print NAME's value, or "<unset>"
//   cwd                       print the working directory
//   signals                   print "blocked HEX\nignored HEX\n" (SigBlk, SigIgn)
//   fds                       print the open descriptors, space separated, then "\n"
//   ids                       print "pid PID pgid PGID\n"
//   raise SIGNAL              kill itself with signal number SIGNAL (no core file)
// A malformed step prints a message to standard error and exits 125.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "unittest/helpers/flood_pattern.h"

namespace {

constexpr int usage_error = 125;

[[noreturn]] void fail(std::string_view message) {
  const std::string line = "child_probe: " + std::string(message) + "\n";
  static_cast<void>(::write(STDERR_FILENO, line.data(), line.size()));
  std::exit(usage_error);
}

void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      fail("write failed");
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

void print(std::string_view text) {
  write_all(STDOUT_FILENO, text);
}

long number(std::string_view text) {
  long value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) {
    fail("not a number: " + std::string(text));
  }
  return value;
}

void sleep_seconds(long seconds) {
  timespec remaining{seconds, 0};
  while (::nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
  }
}

void flood(long mebibytes) {
  std::string chunk(helpers::flood_chunk, '\0');
  const std::size_t total = static_cast<std::size_t>(mebibytes) * 1024 * 1024;
  for (std::size_t offset = 0; offset < total; offset += chunk.size()) {
    for (int stream : {STDOUT_FILENO, STDERR_FILENO}) {
      for (std::size_t i = 0; i < chunk.size(); ++i) {
        chunk[i] = helpers::flood_byte(stream, offset + i);
      }
      write_all(stream, chunk);
    }
  }
}

void count_stdin() {
  char buffer[4096];
  std::size_t total = 0;
  for (;;) {
    const ssize_t count = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (count == 0) break;
    if (count < 0) {
      if (errno == EINTR) continue;
      fail("read failed");
    }
    total += static_cast<std::size_t>(count);
  }
  print(std::to_string(total) + "\n");
}

// How a background step makes the process it leaves behind.
struct BackgroundKind {
  bool leave_group = false;   // setsid: a new session, so a new group too
  bool drop_outputs = false;  // /dev/null on 0, 1 and 2: nothing of the run held open
  bool orphan = false;        // a second fork whose parent exits at once
};

void put_dev_null_on_standard_descriptors() {
  const int null = ::open("/dev/null", O_RDWR);
  if (null < 0) ::_exit(usage_error);
  for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (::dup2(null, fd) < 0) ::_exit(usage_error);
  }
  if (null > STDERR_FILENO) ::close(null);
}

void background(long seconds, BackgroundKind kind) {
  // The sleeper writes its pid once it has left the group (and its parent, for an orphan),
  // and the parent goes on only then, so that a kill of the group right after this step
  // cannot catch it still inside.
  int ready[2];
  if (::pipe(ready) != 0) fail("pipe failed");
  const pid_t pid = ::fork();
  if (pid < 0) fail("fork failed");
  if (pid == 0) {
    ::close(ready[0]);
    if (kind.leave_group && ::setsid() < 0) ::_exit(usage_error);
    if (kind.orphan) {
      const pid_t sleeper = ::fork();
      if (sleeper < 0) ::_exit(usage_error);
      if (sleeper > 0) ::_exit(0);
    }
    if (kind.drop_outputs) put_dev_null_on_standard_descriptors();
    const std::string self = std::to_string(::getpid());
    static_cast<void>(::write(ready[1], self.data(), self.size()));
    ::close(ready[1]);
    sleep_seconds(seconds);
    ::_exit(0);
  }
  ::close(ready[1]);
  std::string sleeper;
  char buffer[32];
  for (;;) {
    const ssize_t count = ::read(ready[0], buffer, sizeof buffer);
    if (count == 0) break;
    if (count < 0) {
      if (errno == EINTR) continue;
      fail("read failed");
    }
    sleeper.append(buffer, static_cast<std::size_t>(count));
  }
  ::close(ready[0]);
  if (kind.orphan) {
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  if (sleeper.empty()) fail("background process did not start");
  print("background " + sleeper + "\n");
}

void print_environment() {
  for (char** entry = environ; *entry != nullptr; ++entry) {
    print(*entry);
    print(std::string_view("\0", 1));
  }
}

void print_signal_state() {
  std::ifstream status("/proc/self/status");
  std::string line;
  std::string report;
  while (std::getline(status, line)) {
    if (line.starts_with("SigBlk:"))
      report += "blocked " + line.substr(line.find_last_of(" \t") + 1) + "\n";
    if (line.starts_with("SigIgn:"))
      report += "ignored " + line.substr(line.find_last_of(" \t") + 1) + "\n";
  }
  print(report);
}

void print_descriptors() {
  DIR* directory = ::opendir("/proc/self/fd");
  if (directory == nullptr) fail("opendir failed");
  std::vector<int> open;
  while (const dirent* entry = ::readdir(directory)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    const int fd = static_cast<int>(number(name));
    if (fd != ::dirfd(directory)) open.push_back(fd);
  }
  ::closedir(directory);
  std::sort(open.begin(), open.end());
  std::string line;
  for (int fd : open) {
    if (!line.empty()) line += ' ';
    line += std::to_string(fd);
  }
  print(line + "\n");
}

[[noreturn]] void raise_signal(long signal_number) {
  const rlimit no_core{0, 0};
  ::setrlimit(RLIMIT_CORE, &no_core);
  ::kill(::getpid(), static_cast<int>(signal_number));
  fail("survived signal " + std::to_string(signal_number));
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view step = args[i];
    const auto operand = [&]() -> std::string_view {
      if (i + 1 >= args.size()) fail("step needs an operand: " + std::string(step));
      return args[++i];
    };
    if (step == "out") {
      print(operand());
    } else if (step == "err") {
      write_all(STDERR_FILENO, operand());
    } else if (step == "exit") {
      std::exit(static_cast<int>(number(operand())));
    } else if (step == "stdin-count") {
      count_stdin();
    } else if (step == "flood") {
      flood(number(operand()));
    } else if (step == "sleep-forever") {
      for (;;) ::pause();
    } else if (step == "background") {
      background(number(operand()), {});
    } else if (step == "background-setsid") {
      background(number(operand()), {.leave_group = true});
    } else if (step == "background-detached") {
      background(number(operand()), {.leave_group = true, .drop_outputs = true});
    } else if (step == "daemon") {
      background(number(operand()), {.leave_group = true, .drop_outputs = true, .orphan = true});
    } else if (step == "env") {
      print_environment();
    } else if (step == "getenv") {
      const char* value = std::getenv(std::string(operand()).c_str());
      print(value != nullptr ? value : "<unset>");
    } else if (step == "cwd") {
      const std::unique_ptr<char, decltype(&std::free)> cwd(::getcwd(nullptr, 0), &std::free);
      if (!cwd) fail("getcwd failed");
      print(cwd.get());
    } else if (step == "signals") {
      print_signal_state();
    } else if (step == "fds") {
      print_descriptors();
    } else if (step == "ids") {
      print("pid " + std::to_string(::getpid()) + " pgid " + std::to_string(::getpgrp()) + "\n");
    } else if (step == "raise") {
      raise_signal(number(operand()));
    } else {
      fail("unknown step: " + std::string(step));
    }
  }
  return 0;
}
