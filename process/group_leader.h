// POSIX: a spawned child that leads a process group of its own, owned until it is reaped.
#pragma once

#include <sys/types.h>

#include <mutex>

namespace process {

class GroupLeader {
 public:
  GroupLeader() = default;
  ~GroupLeader();  // not reaped yet: kills the group and reaps
  GroupLeader(const GroupLeader&) = delete;
  GroupLeader& operator=(const GroupLeader&) = delete;

  // Takes ownership of a child just spawned as the leader of its own group. Once reaped,
  // it is taken out of the live runs (see live_runs.h), if it was registered there.
  void adopt(pid_t pid) noexcept;
  pid_t pid() const noexcept { return pid_; }

  // SIGKILL to the whole group while the leader is unreaped; afterwards it does nothing.
  // Safe from any thread: an unreaped leader (at worst a zombie) keeps its pid, so the group
  // id cannot have been reused.
  void kill_group() noexcept;
  // SIGTERM to the whole group while the leader is unreaped, as kill_group.
  void terminate_group() noexcept;
  // Kills whatever is left in the group, then reaps the leader, waiting for it if it has
  // not ended yet. Returns the wait status. Throws std::system_error ("waitpid").
  int kill_group_and_reap();

 private:
  void signal_group_locked(int signal_number) noexcept;

  std::mutex mutex_;
  pid_t pid_ = 0;       // the leader; 0 before adopt
  bool reaped_ = true;  // nothing to reap before adopt
};

}  // namespace process
