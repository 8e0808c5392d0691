// The guardian: a small process that run_main starts before anything else and that hears,
// as the run goes, of what the run must never leave behind: process groups, processes
// carrying a marker in their environment, directory trees. Should the suite die without
// dismissing it (SIGKILL, TerminateProcess, a crash), it kills and removes whatever is still
// registered, then exits. This layer owns it and its channel; what a request stands for is the
// caller's. POSIX forks it, and it signals no process it has not first held by its pidfd;
// Windows starts the suite's own executable again with a hidden argument, and its guardian only
// removes trees (job objects end the products there).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace leftovers {

// Whether this process was started to be a guardian (Windows: `--file-drop-guardian`, the
// whole command line after the program; never on POSIX). If so, it has guarded until the
// suite dismissed it or died, and the caller returns 0 at once. run_main asks it first.
bool serve_as_guardian_if_asked(int argc, const char* const* argv) noexcept;

// Starts the guardian; call before any thread starts. If it cannot start, the run goes on
// unguarded, as it did before there was one.
void start_guardian() noexcept;

// Tells the guardian that the suite has released everything itself ("bye"), and lets it go.
void dismiss_guardian() noexcept;

// One line to the guardian, whole ("+group 42"); dropped when no guardian runs.
void send_to_guardian(std::string_view line) noexcept;

// What the guardian is to do should the suite die, for as long as this object lives.
class GuardianRequest {
 public:
  GuardianRequest() = default;  // asks for nothing
  // Every process still in process group `group`, each held and signalled on its own.
  static GuardianRequest kill_group(long group);
  // Every process whose environment holds `entry` ("NAME=VALUE") exactly.
  static GuardianRequest kill_marked(std::string_view entry);
  // The tree at `root` (absolute), never following a link out of it.
  static GuardianRequest remove_tree(const std::filesystem::path& root);

  ~GuardianRequest();  // withdraws it
  GuardianRequest(GuardianRequest&& other) noexcept;
  GuardianRequest& operator=(GuardianRequest&& other) noexcept;
  GuardianRequest(const GuardianRequest&) = delete;
  GuardianRequest& operator=(const GuardianRequest&) = delete;

 private:
  explicit GuardianRequest(std::string request);
  std::string request_;  // "group 42"; empty: nothing asked
};

}  // namespace leftovers
