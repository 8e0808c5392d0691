#include "runner/interrupt_watcher.h"

#include <fmt/format.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "base/signal_name.h"
#include "base/system_error.h"
#include "base/unique_fd.h"
#include "leftovers/cleanups.h"
#include "runner/exit_after_cleanups.h"
#include "runner/interrupt_reason.h"

namespace runner {
namespace {

// Every signal whose default would end the suite without its cleanups, so that each ends it
// as ^C does: a terminal's hang-up, a CI job's cancellation, a keyboard quit, a stray timer
// or user signal, a resource limit. Left at their defaults: SIGKILL and SIGSTOP (they cannot
// be caught), what is ignored by default (SIGCHLD, SIGCONT, SIGWINCH, SIGURG), and the
// crashes (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS), which stay crashes.
// SIGPIPE is ignored while the watcher lives; the real-time signals are added at run time.
constexpr std::array kInterruptSignals{
    SIGINT,    SIGTERM,   SIGHUP,  SIGQUIT, SIGUSR1, SIGUSR2,
    SIGALRM,   SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ,
    SIGIO,  // SIGPOLL on Linux is the same signal
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
};

bool is_ignored(int signal_number) {
  struct sigaction current {};
  if (sigaction(signal_number, nullptr, &current) != 0) base::throw_errno("sigaction");
  // A union member in glibc; reading it is the only way to learn the disposition.
  return current.sa_handler == SIG_IGN;
}

void watch_unless_ignored(sigset_t& set, int signal_number) {
  if (!is_ignored(signal_number)) sigaddset(&set, signal_number);
}

sigset_t signals_to_watch() {
  sigset_t set;
  sigemptyset(&set);
  for (const int signal_number : kInterruptSignals) watch_unless_ignored(set, signal_number);
  for (int number = SIGRTMIN; number <= SIGRTMAX; ++number) watch_unless_ignored(set, number);
  return set;
}

base::UniqueFd open_signalfd(const sigset_t& signals) {
  base::UniqueFd fd(signalfd(-1, &signals, SFD_CLOEXEC));
  if (fd.get() < 0) base::throw_errno("signalfd");
  return fd;
}

base::UniqueFd open_eventfd() {
  base::UniqueFd fd(eventfd(0, EFD_CLOEXEC));
  if (fd.get() < 0) base::throw_errno("eventfd");
  return fd;
}

// Runs the handler on a thread of its own, so that the watcher still hears the next signal
// while it runs (a second interrupt during the first one's grace); here when no thread can
// be started.
void hand_over(int signal_number, const InterruptWatcher::Handler& on_signal,
               std::vector<std::jthread>& handlers) {
  try {
    handlers.emplace_back(on_signal, signal_number);
  } catch (const std::system_error&) {
    on_signal(signal_number);
  }
}

// Waits until stopped; hands each watched signal to `on_signal`.
void watch(int signal_fd, int wake_fd, const InterruptWatcher::Handler& on_signal,
           std::vector<std::jthread>& handlers) {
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
      hand_over(static_cast<int>(info.ssi_signo), on_signal, handlers);
    }
  }
}

// Only watched signals arrive: each has a name.
std::string signal_name(int signal_number) {
  std::string name = base::signal_name(signal_number, base::RealTimeSignals::by_offset);
  return name.empty() ? std::string("a signal") : name;
}

}  // namespace

// Members in the order they must be set up: SIGPIPE ignored and the signals blocked before
// the watcher thread starts; torn down the other way round.
struct InterruptWatcher::Watch {
  // Ignores one signal for as long as it lives; restores the action it found.
  class SignalIgnore {
   public:
    explicit SignalIgnore(int signal_number) : signal_number_(signal_number) {
      struct sigaction ignore {};
      ignore.sa_handler = SIG_IGN;
      sigemptyset(&ignore.sa_mask);
      if (sigaction(signal_number, &ignore, &saved_) != 0) base::throw_errno("sigaction");
    }
    ~SignalIgnore() { sigaction(signal_number_, &saved_, nullptr); }
    SignalIgnore(const SignalIgnore&) = delete;
    SignalIgnore& operator=(const SignalIgnore&) = delete;

   private:
    int signal_number_;
    struct sigaction saved_ {};
  };

  // Blocks the watched signals for as long as it lives; restores the mask it found.
  class SignalBlock {
   public:
    explicit SignalBlock(const sigset_t& signals) {
      if (int error = pthread_sigmask(SIG_BLOCK, &signals, &saved_); error != 0) {
        base::throw_system_error(error, "pthread_sigmask");
      }
    }
    ~SignalBlock() { pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }
    SignalBlock(const SignalBlock&) = delete;
    SignalBlock& operator=(const SignalBlock&) = delete;

   private:
    sigset_t saved_;
  };

  explicit Watch(Handler handler)
      : broken_pipe(SIGPIPE),
        watched(signals_to_watch()),
        block(watched),
        signals(open_signalfd(watched)),
        wake(open_eventfd()),
        on_signal(std::move(handler)),
        thread(watch, signals.get(), wake.get(), std::cref(on_signal), std::ref(handlers)) {}

  ~Watch() {
    std::uint64_t one = 1;
    if (write(wake.get(), &one, sizeof one) != static_cast<ssize_t>(sizeof one)) {
      // An eventfd write fails only if its counter would overflow; the watcher is awake then.
    }
    thread.join();
  }
  Watch(const Watch&) = delete;
  Watch& operator=(const Watch&) = delete;

  SignalIgnore broken_pipe;
  sigset_t watched;
  SignalBlock block;
  base::UniqueFd signals;  // signalfd for the watched signals
  base::UniqueFd wake;     // eventfd: written to stop the watcher
  Handler on_signal;
  std::vector<std::jthread> handlers;  // the watcher's only until it is joined; each joined here
  std::thread thread;
};

InterruptWatcher::InterruptWatcher(Handler on_interrupt)
    : watch_(std::make_unique<Watch>(std::move(on_interrupt))) {}

InterruptWatcher::~InterruptWatcher() = default;

void exit_after_interrupt(int signal_number) {
  const std::string reason = interrupt_reason(signal_name(signal_number));
  if (ending_after_cleanups()) {
    // An interrupt while the run already ends (an earlier interrupt, a failed report): what
    // was asked to end is killed now, the rest of its grace cut short, and the cleanups
    // under way end the process.
    leftovers::end_grace_now();
    exit_after_cleanups(fmt::format("{}: killing what is left at once", reason),
                        128 + signal_number, reason);
  }
  exit_after_cleanups(fmt::format("{}: cleaning up", reason), 128 + signal_number, reason);
}

}  // namespace runner
