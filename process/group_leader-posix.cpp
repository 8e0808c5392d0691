#include "process/group_leader.h"

#include <signal.h>
#include <sys/wait.h>

#include <cerrno>

#include "base/system_error.h"
#include "process/live_runs.h"

namespace process {
namespace {

// waitpid(pid) until it reports, retrying when interrupted. Returns 0 or an errno value.
int wait_for(pid_t pid, int& status) noexcept {
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

}  // namespace

GroupLeader::~GroupLeader() {
  std::lock_guard lock(mutex_);
  if (reaped_) return;
  signal_group_locked(SIGKILL);
  int status = 0;
  static_cast<void>(wait_for(pid_, status));
  forget_live_run(pid_);
}

void GroupLeader::adopt(pid_t pid) noexcept {
  std::lock_guard lock(mutex_);
  pid_ = pid;
  reaped_ = false;
}

void GroupLeader::kill_group() noexcept {
  std::lock_guard lock(mutex_);
  if (!reaped_) signal_group_locked(SIGKILL);
}

void GroupLeader::terminate_group() noexcept {
  std::lock_guard lock(mutex_);
  if (!reaped_) signal_group_locked(SIGTERM);
}

int GroupLeader::kill_group_and_reap() {
  std::lock_guard lock(mutex_);
  if (reaped_) base::throw_system_error(ECHILD, "waitpid");
  signal_group_locked(SIGKILL);
  int status = 0;
  const int error = wait_for(pid_, status);
  reaped_ = true;  // even on error: there is nothing left that we could reap
  forget_live_run(pid_);
  if (error != 0) base::throw_system_error(error, "waitpid");
  return status;
}

void GroupLeader::signal_group_locked(int signal_number) noexcept {
  // Never kill(0) or kill(-1): those would reach our own group or every process.
  if (pid_ <= 1) return;
  // ESRCH only means the group is already empty; nothing else can fail here.
  static_cast<void>(::kill(-pid_, signal_number));
}

}  // namespace process
