// child_probe on Linux: its entry point, the calls its steps make, and the steps only Linux
// has (groups and sessions, signals, descriptors; see child_probe.h).
#include "unittest/support/child_probe.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace child_probe {
namespace {

void print(std::string_view text) {
  write_all(Stream::output, text);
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

// Starts the sleeper; returns its pid.
std::string start_background(std::uint32_t seconds, BackgroundKind kind) {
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
  return sleeper;
}

// The reader of a pipe whose only write end this process keeps: it ends LINGER_MS after
// this process has ended. Returns its pid.
std::string start_reader(std::uint32_t linger_ms) {
  int feed[2];
  if (::pipe(feed) != 0) fail("pipe failed");
  const pid_t pid = ::fork();
  if (pid < 0) fail("fork failed");
  if (pid == 0) {
    ::close(feed[1]);
    char byte = 0;
    for (;;) {
      const ssize_t count = ::read(feed[0], &byte, 1);
      if (count == 0 || (count < 0 && errno != EINTR)) break;
    }
    timespec linger{static_cast<time_t>(linger_ms / 1000),
                    static_cast<long>(linger_ms % 1000) * 1000000L};
    while (::nanosleep(&linger, &linger) != 0 && errno == EINTR) {
    }
    ::_exit(0);
  }
  ::close(feed[0]);  // feed[1] stays open to this process's end
  return std::to_string(pid);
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

[[noreturn]] void raise_signal(std::uint32_t signal_number) {
  const rlimit no_core{0, 0};
  ::setrlimit(RLIMIT_CORE, &no_core);
  ::kill(::getpid(), static_cast<int>(signal_number));
  fail("survived signal " + std::to_string(signal_number));
}

// What the on-term step's handler writes and exits with; set before it is installed.
std::string on_term_text;
int on_term_code = 0;

extern "C" void answer_term(int /*signal*/) {
  // Only what a signal handler may call: write and _exit.
  static_cast<void>(::write(STDOUT_FILENO, on_term_text.data(), on_term_text.size()));
  ::_exit(on_term_code);
}

void catch_term(std::string text, std::uint32_t code) {
  on_term_text = std::move(text);
  on_term_code = static_cast<int>(code);
  struct sigaction action {};
  action.sa_handler = answer_term;
  sigemptyset(&action.sa_mask);
  if (::sigaction(SIGTERM, &action, nullptr) != 0) fail("sigaction failed");
}

}  // namespace

void write_all(Stream stream, std::string_view bytes) {
  const int fd = stream == Stream::output ? STDOUT_FILENO : STDERR_FILENO;
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      ::_exit(usage_error);
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

std::size_t count_stdin() {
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
  return total;
}

void exit_now(std::uint32_t code) {
  std::exit(static_cast<int>(code));
}

void sleep_seconds(std::uint32_t seconds) {
  timespec remaining{static_cast<time_t>(seconds), 0};
  while (::nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
  }
}

void sleep_forever() {
  for (;;) ::pause();
}

std::string background(std::uint32_t seconds, bool keep_outputs) {
  return start_background(seconds, keep_outputs
                                       ? BackgroundKind{}
                                       : BackgroundKind{.leave_group = true, .drop_outputs = true});
}

std::vector<std::string> environment_entries() {
  std::vector<std::string> entries;
  for (char** entry = environ; *entry != nullptr; ++entry) entries.emplace_back(*entry);
  return entries;
}

bool environment_value(const std::string& name, std::string& value) {
  const char* found = std::getenv(name.c_str());
  if (found == nullptr) return false;
  value = found;
  return true;
}

std::string working_directory() {
  const std::unique_ptr<char, decltype(&std::free)> cwd(::getcwd(nullptr, 0), &std::free);
  if (!cwd) fail("getcwd failed");
  return cwd.get();
}

bool run_platform_step(std::string_view step, Steps& steps) {
  if (step == "background-setsid") {
    print("background " + start_background(number(steps.operand(step)), {.leave_group = true}) +
          "\n");
  } else if (step == "background-reader") {
    print("background " + start_reader(number(steps.operand(step))) + "\n");
  } else if (step == "daemon") {
    print("background " +
          start_background(number(steps.operand(step)),
                           {.leave_group = true, .drop_outputs = true, .orphan = true}) +
          "\n");
  } else if (step == "signals") {
    print_signal_state();
  } else if (step == "fds") {
    print_descriptors();
  } else if (step == "ids") {
    print("pid " + std::to_string(::getpid()) + " pgid " + std::to_string(::getpgrp()) + "\n");
  } else if (step == "raise") {
    raise_signal(number(steps.operand(step)));
  } else if (step == "on-term") {
    std::string text = steps.operand(step);
    catch_term(std::move(text), number(steps.operand(step)));
  } else if (step == "ignore-term") {
    ::signal(SIGTERM, SIG_IGN);
  } else {
    return false;
  }
  return true;
}

}  // namespace child_probe

int main(int argc, char** argv) {
  return child_probe::run(child_probe::Steps({argv + 1, argv + argc}));
}
