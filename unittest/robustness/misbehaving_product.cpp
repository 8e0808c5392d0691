// misbehaving_product: stands in for the product in the robustness tests, misbehaving in the
// one way its first argument names. It reads nothing, writes no file and makes no network
// call; every process it starts ends by itself within kLifetime, so a process the run fails
// to kill cannot outlive a CI job for long.
//
// Usage: misbehaving_product MODE
//   ignore-term      ignore SIGTERM and sleep
//   stop-self        stop itself with SIGSTOP
//   daemon           fork a daemon that leaves the group with setsid and keeps both outputs
//                    open while it sleeps; print "daemon PID" and exit 0 at once
//   daemon-and-wait  the same, but sleep instead of exiting
//   flood            write to both outputs without end
//   anything else (the suite's own arguments): fork one child into the group, both sleep
#include <signal.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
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

[[noreturn]] void flood() {
  static std::array<char, 64 * 1024> chunk;
  chunk.fill('f');
  const std::string_view bytes(chunk.data(), chunk.size());
  const auto end = std::chrono::steady_clock::now() + kLifetime;
  while (std::chrono::steady_clock::now() < end) {
    write_all(STDOUT_FILENO, bytes);
    write_all(STDERR_FILENO, bytes);
  }
  ::_exit(0);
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
  if (mode == "flood") flood();
  if (::fork() < 0) return 2;  // both the product and its child sleep from here on
  sleep_out_lifetime();
}
