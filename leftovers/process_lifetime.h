// What must not be left behind, owned for the whole of main: its first step and its last,
// in the order they must come. runner::run_main makes one for the suite; a program that
// runs products without it (a benchmark, a test's main) makes its own the same way, first
// thing in main, so that its runs are guarded while they last and swept at its end.
//
//   const auto lifetime = leftovers::ProcessLifetime::begin(argc, argv);
//   if (!lifetime) return 0;  // this process was started to be a guardian, and has been
#pragma once

#include <optional>

namespace leftovers {

class ProcessLifetime {
 public:
  // Nothing when this process was started to be a guardian (serve_as_guardian_if_asked) and
  // has served: its main returns 0. Otherwise starts the guardian (start_guardian), so call
  // it before any thread starts. One per process.
  static std::optional<ProcessLifetime> begin(int argc, const char* const* argv) noexcept;

  ~ProcessLifetime();  // end(), unless it has run
  ProcessLifetime(ProcessLifetime&& other) noexcept;
  ProcessLifetime& operator=(ProcessLifetime&&) = delete;
  ProcessLifetime(const ProcessLifetime&) = delete;
  ProcessLifetime& operator=(const ProcessLifetime&) = delete;

  // The last step: the exit cleanups (cleanups.h), then the guardian dismissed, as
  // everything it guards has been released. Later calls do nothing.
  void end() noexcept;

 private:
  ProcessLifetime() noexcept;
  bool ended_ = false;
};

}  // namespace leftovers
