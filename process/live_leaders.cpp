#include "process/live_leaders.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <system_error>

namespace process {
namespace {

struct Registry {
  std::mutex mutex;
  std::vector<pid_t> leaders;  // a pid reused by a new leader may be here twice
};

Registry& registry() {
  static Registry instance;
  return instance;
}

// Every child of this process, ended or not, as /proc lists them for each of its threads
// (a child is listed under the thread that started it, or the one it was handed to).
std::vector<pid_t> children() {
  std::vector<pid_t> pids;
  std::error_code ignored;  // a thread that ends while listed only means fewer entries
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ignored)) {
    std::ifstream list(task.path() / "children");
    pid_t pid = 0;
    while (list >> pid) pids.push_back(pid);
  }
  return pids;
}

bool is_ended_child_reaped(pid_t pid) noexcept {
  int status = 0;
  pid_t reaped = 0;
  do {
    reaped = ::waitpid(pid, &status, WNOHANG);
  } while (reaped < 0 && errno == EINTR);
  return reaped == pid;
}

}  // namespace

pid_t spawn_live_leader(const std::function<pid_t()>& start) {
  Registry& r = registry();
  const std::lock_guard lock(r.mutex);
  r.leaders.reserve(r.leaders.size() + 1);  // so that registering after the spawn cannot throw
  const pid_t pid = start();
  r.leaders.push_back(pid);
  return pid;
}

void forget_live_leader(pid_t pid) noexcept {
  Registry& r = registry();
  const std::lock_guard lock(r.mutex);
  const auto found = std::find(r.leaders.begin(), r.leaders.end(), pid);
  if (found != r.leaders.end()) r.leaders.erase(found);
}

void with_live_leaders(const std::function<void(const std::vector<pid_t>& leaders)>& visit) {
  Registry& r = registry();
  const std::lock_guard lock(r.mutex);
  visit(r.leaders);
}

std::vector<pid_t> reap_ended_orphans() {
  Registry& r = registry();
  const std::lock_guard lock(r.mutex);
  std::vector<pid_t> reaped;
  for (const pid_t pid : children()) {
    const bool live_leader = std::find(r.leaders.begin(), r.leaders.end(), pid) != r.leaders.end();
    // WNOHANG: a child still running is left for a later reap.
    if (!live_leader && is_ended_child_reaped(pid)) reaped.push_back(pid);
  }
  return reaped;
}

}  // namespace process
