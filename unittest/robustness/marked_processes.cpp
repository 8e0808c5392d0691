/*
 * Puts a random variable into this process's environment, then recognises descendants by scanning
 * /proc for that exact entry. Each query runs marked() afresh, so its answer is a snapshot that
 * processes starting or exiting can outdate at once. Counting, waiting and killing all build on
 * that scan.
 */
#include "marked_processes.h"

#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <memory>
#include <random>
#include <string_view>
#include <thread>

#include "base/unique_fd.h"

namespace robustness {
namespace {

std::string random_hex() {
  std::random_device device;
  return fmt::format("{:08x}{:08x}", device(), device());
}

// The NUL-separated environment of a process; empty when it has gone or has none (a zombie).
std::string environment_of(pid_t pid) {
  std::string bytes;
  const base::UniqueFd fd(
      ::open(fmt::format("/proc/{}/environ", pid).c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return bytes;
  char buffer[4096];
  for (ssize_t n; (n = ::read(fd.get(), buffer, sizeof buffer)) > 0;) {
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  return bytes;
}

bool environment_holds(pid_t pid, std::string_view entry) {
  const std::string bytes = environment_of(pid);
  for (std::size_t start = 0; start < bytes.size();) {
    // The last entry may lack its NUL: find then gives npos, which min clamps to the size. For
    // "A=1\0B=2\0" the entries start at 0 and 4, and start = 8 ends the loop.
    const std::size_t end = std::min(bytes.find('\0', start), bytes.size());
    if (std::string_view(bytes).substr(start, end - start) == entry) return true;
    start = end + 1;
  }
  return false;
}

struct DirectoryCloser {
  void operator()(DIR* directory) const noexcept { ::closedir(directory); }
};

}  // namespace

ProcessMarker::ProcessMarker() {
  const std::string value = random_hex();
  entry_ = std::string(kMarkerVariable) + "=" + value;
  ::setenv(kMarkerVariable, value.c_str(), 1);
}

ProcessMarker::~ProcessMarker() {
  ::unsetenv(kMarkerVariable);
  // kill() only sends the signal, so the next line polls until the processes have left the scan or
  // two seconds pass; a destructor has nobody to hand the leftovers to.
  kill_marked();
  static_cast<void>(left_after(std::chrono::seconds(2)));
}

std::vector<pid_t> ProcessMarker::marked() const {
  std::vector<pid_t> pids;
  const std::unique_ptr<DIR, DirectoryCloser> proc(::opendir("/proc"));
  if (!proc) return pids;
  while (const dirent* entry = ::readdir(proc.get())) {
    const std::string_view name = entry->d_name;
    pid_t pid = 0;
    const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), pid);
    // The whole name must be a number: "123" passes, while "self" and "12a" do not. Skipping our
    // own pid keeps kill_marked() from killing the test itself.
    if (error != std::errc() || end != name.data() + name.size() || pid == ::getpid()) continue;
    if (environment_holds(pid, entry_)) pids.push_back(pid);
  }
  return pids;
}

std::vector<pid_t> ProcessMarker::left_after(std::chrono::milliseconds settle) const {
  const auto deadline = std::chrono::steady_clock::now() + settle;
  for (;;) {
    std::vector<pid_t> left = marked();
    // Scanning before checking the clock means even a zero `settle` gets one real scan.
    if (left.empty() || std::chrono::steady_clock::now() >= deadline) return left;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

std::size_t ProcessMarker::marked_besides(pid_t suite) const {
  const std::vector<pid_t> processes = marked();
  return static_cast<std::size_t>(
      std::count_if(processes.begin(), processes.end(), [&](pid_t pid) { return pid != suite; }));
}

std::size_t ProcessMarker::wait_for_marked(test_support::Child& suite, std::size_t count,
                                           std::chrono::milliseconds limit) const {
  std::size_t found = 0;
  suite.wait_until(
      [&] {
        // Stored outside the lambda so that the last count survives when the limit ends the wait.
        found = marked_besides(suite.pid());
        return found >= count;
      },
      limit);
  return found;
}

void ProcessMarker::kill_marked() const {
  for (const pid_t pid : marked()) ::kill(pid, SIGKILL);
}

}  // namespace robustness
