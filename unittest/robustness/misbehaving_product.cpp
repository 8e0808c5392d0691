// misbehaving_product: stands in for the product in the robustness tests, misbehaving in the
// one way its first argument names. It reads nothing but its daemon's /proc/PID/comm, writes
// no file but the one MISBEHAVING_CLEARED_DAEMON names, and makes no network call; every
// process it starts ends by itself within kLifetime, so a process the run fails to kill
// cannot outlive a CI job for long.
//
// Usage: misbehaving_product MODE
//   ignore-term      ignore SIGTERM and sleep
//   stop-self        stop itself with SIGSTOP
//   daemon           fork a daemon that leaves the group with setsid and keeps both outputs
//                    open while it sleeps; print "daemon PID" and exit 0 at once
//   daemon-and-wait  the same, but sleep instead of exiting
//   flood            write to both outputs without end
//   flood-then-answer  write 64 MiB to each output, then "the answer\n" to each, and exit 0
//   anything else (the suite's own arguments): fork one child into the group, both sleep;
//                    with MISBEHAVING_SESSION_CHILD set, first one more into a session of
//                    its own (setsid), keeping the environment, which sleeps too
//
// Under the suite's arguments, with MISBEHAVING_CLEARED_DAEMON=PATH in its environment, it
// first starts `setsid env -i sleep 60` (a daemon in a session of its own, with an empty
// environment), appends "PID\n" to PATH once the daemon runs sleep, and then, with
// MISBEHAVING_THEN=exit, exits 0; otherwise it goes on as above. Under the suite's arguments,
// with MISBEHAVING_FLOOD=1, it floods as `flood` does instead; with MISBEHAVING_IGNORE_TERM=1
// it and its child ignore SIGTERM.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>

namespace {

constexpr auto kLifetime = std::chrono::seconds(60);

[[noreturn]] void sleep_out_lifetime() {
  std::this_thread::sleep_for(kLifetime);
  ::_exit(0);
}

void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      ::_exit(1);  // the reader is gone
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

// Forks a process outside the group (and the session) that holds both outputs open.
void start_daemon() {
  const pid_t pid = ::fork();
  if (pid < 0) ::_exit(2);
  if (pid == 0) {
    ::setsid();
    sleep_out_lifetime();
  }
  write_all(STDOUT_FILENO, "daemon " + std::to_string(pid) + "\n");
}

// Whether `pid` has become `sleep` (env has cleared the environment and run it); false when
// it has not within a second.
bool became_sleep(pid_t pid) {
  const std::string path = "/proc/" + std::to_string(pid) + "/comm";
  for (int tries = 0; tries < 200; ++tries) {
    std::ifstream comm(path);
    std::string name;
    if (std::getline(comm, name) && name == "sleep") return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

// Starts a daemon that no environment marker finds, and records its pid in `pid_file`.
void start_cleared_daemon(const char* pid_file) {
  const std::string seconds = std::to_string(kLifetime.count());
  const pid_t pid = ::fork();
  if (pid < 0) ::_exit(2);
  if (pid == 0) {
    // Not a group leader, so setsid(1) makes this process the session's leader and execs.
    ::execlp("setsid", "setsid", "env", "-i", "sleep", seconds.c_str(), nullptr);
    ::_exit(127);
  }
  if (!became_sleep(pid)) ::_exit(3);
  const int file = ::open(pid_file, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (file < 0) ::_exit(4);
  write_all(file, std::to_string(pid) + "\n");  // one write: whole among concurrent runs
  ::close(file);
}

constexpr std::size_t kChunk = 64 * 1024;

std::string_view flood_chunk() {
  static const std::string chunk(kChunk, 'f');
  return chunk;
}

[[noreturn]] void flood() {
  const auto end = std::chrono::steady_clock::now() + kLifetime;
  while (std::chrono::steady_clock::now() < end) {
    write_all(STDOUT_FILENO, flood_chunk());
    write_all(STDERR_FILENO, flood_chunk());
  }
  ::_exit(0);
}

// 64 MiB of filler on each output before what a judge looks for.
[[noreturn]] void flood_then_answer() {
  for (std::size_t written = 0; written < (std::size_t{64} << 20U); written += kChunk) {
    write_all(STDOUT_FILENO, flood_chunk());
    write_all(STDERR_FILENO, flood_chunk());
  }
  write_all(STDOUT_FILENO, "the answer\n");
  write_all(STDERR_FILENO, "the answer\n");
  ::_exit(0);
}

bool told_to_flood() {
  const char* flood = std::getenv("MISBEHAVING_FLOOD");
  return flood != nullptr && std::string_view(flood) == "1";
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view mode = argc > 1 ? argv[1] : "";
  if (mode == "ignore-term") {
    ::signal(SIGTERM, SIG_IGN);
    sleep_out_lifetime();
  }
  if (mode == "stop-self") {
    ::raise(SIGSTOP);
    sleep_out_lifetime();  // only if someone lets it go on
  }
  if (mode == "daemon") {
    start_daemon();
    return 0;
  }
  if (mode == "daemon-and-wait") {
    start_daemon();
    sleep_out_lifetime();
  }
  if (mode == "flood" || told_to_flood()) flood();
  if (mode == "flood-then-answer") flood_then_answer();
  if (const char* pid_file = std::getenv("MISBEHAVING_CLEARED_DAEMON")) {
    start_cleared_daemon(pid_file);
    const char* then = std::getenv("MISBEHAVING_THEN");
    if (then != nullptr && std::string_view(then) == "exit") return 0;
  }
  if (std::getenv("MISBEHAVING_SESSION_CHILD") != nullptr) {
    const pid_t session_child = ::fork();
    if (session_child < 0) return 2;
    if (session_child == 0) {
      ::setsid();
      sleep_out_lifetime();
    }
  }
  const char* ignore_term = std::getenv("MISBEHAVING_IGNORE_TERM");
  if (ignore_term != nullptr && std::string_view(ignore_term) == "1") ::signal(SIGTERM, SIG_IGN);
  if (::fork() < 0) return 2;  // both the product and its child sleep from here on
  sleep_out_lifetime();
}
