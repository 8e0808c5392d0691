#include "runner/interrupt_watcher.h"

#include <fmt/format.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <system_error>

#include "runner/exit_cleanup.h"
#include "runner/interrupt_registry.h"

namespace runner {
namespace {

constexpr std::array<int, 2> kInterruptSignals = {SIGINT, SIGTERM};

[[noreturn]] void throw_errno(const char* call) {
  throw std::system_error(errno, std::generic_category(), call);
}

bool is_ignored(int signal_number) {
  struct sigaction current {};
  if (sigaction(signal_number, nullptr, &current) != 0) throw_errno("sigaction");
  // A union member in glibc; reading it is the only way to learn the disposition.
  return current.sa_handler == SIG_IGN;  // NOLINT(cppcoreguidelines-pro-type-union-access)
}

sigset_t signals_to_watch() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal_number : kInterruptSignals) {
    if (!is_ignored(signal_number)) sigaddset(&set, signal_number);
  }
  return set;
}

UniqueFd open_signalfd(const sigset_t& signals) {
  UniqueFd fd(signalfd(-1, &signals, SFD_CLOEXEC));
  if (fd.get() < 0) throw_errno("signalfd");
  return fd;
}

UniqueFd open_eventfd() {
  UniqueFd fd(eventfd(0, EFD_CLOEXEC));
  if (fd.get() < 0) throw_errno("eventfd");
  return fd;
}

// Waits until stopped; hands each watched signal to `on_signal`.
void watch(int signal_fd, int wake_fd, const InterruptWatcher::Handler& on_signal) {
  std::array<pollfd, 2> fds{{{signal_fd, POLLIN, 0}, {wake_fd, POLLIN, 0}}};
  for (;;) {
    if (poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      fmt::print(stderr, "error: poll: {}; interrupts are no longer handled\n",
                 std::generic_category().message(errno));
      return;
    }
    if (fds[1].revents != 0) return;
    signalfd_siginfo info{};
    if (read(signal_fd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
      on_signal(static_cast<int>(info.ssi_signo));
    }
  }
}

std::string_view signal_name(int signal_number) {
  switch (signal_number) {
    case SIGINT:
      return "SIGINT";
    case SIGTERM:
      return "SIGTERM";
    default:
      return "a signal";
  }
}

}  // namespace

void exit_after_cleanups(int signal_number) {
  // stderr only: a line on stdout could land inside the report's current line.
  fmt::print(stderr, "interrupted by {}: cleaning up\n", signal_name(signal_number));
  run_interrupt_cleanups();
  run_exit_cleanups();  // after them: what they killed is no longer running
  std::cout.flush();
  std::fflush(stdout);
  std::fflush(stderr);
  _exit(128 + signal_number);
}

InterruptWatcher::SignalBlock::SignalBlock(const sigset_t& signals) {
  if (int error = pthread_sigmask(SIG_BLOCK, &signals, &saved_); error != 0) {
    throw std::system_error(error, std::generic_category(), "pthread_sigmask");
  }
}

InterruptWatcher::SignalBlock::~SignalBlock() {
  pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
}

InterruptWatcher::InterruptWatcher(Handler on_signal)
    : watched_(signals_to_watch()),
      block_(watched_),
      signals_(open_signalfd(watched_)),
      wake_(open_eventfd()),
      on_signal_(std::move(on_signal)),
      thread_(watch, signals_.get(), wake_.get(), std::cref(on_signal_)) {}

InterruptWatcher::~InterruptWatcher() {
  std::uint64_t one = 1;
  if (write(wake_.get(), &one, sizeof one) != static_cast<ssize_t>(sizeof one)) {
    // An eventfd write fails only if its counter would overflow; the watcher is awake then.
  }
  thread_.join();
}

}  // namespace runner
