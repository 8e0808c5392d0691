// Starts a program as a test's child and captures both its outputs: how the tests that judge
// an executable from outside run it (the reference product, the suite, the interrupt probe).
// It is independent of process/ on purpose and makes its own POSIX calls: the reference
// product is tested without any of the suite's code, and the suite executable is built on
// process/, so a fault there must not hide in the harness that is to show it. It takes only
// the descriptor owner and the error helper of base/, below both.
// The child gets no terminal and no input (stdin is /dev/null), default signal actions with
// nothing blocked, and a process group of its own; descendants that leave the group are not
// followed.
#pragma once

#include <sys/types.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/unique_fd.h"

namespace test_support {

struct ChildSetup {
  std::vector<std::string> argv{};            // argv[0] is the program's path: no shell, no PATH
  std::vector<std::string> environment{};     // NAME=VALUE: the child's whole environment
  std::filesystem::path working_directory{};  // empty: this process's
};

// How a child ended. Exactly one of exit_code, signal and hit_limit describes it.
struct ChildEnd {
  pid_t pid = 0;                        // the child's process id (and its group's)
  std::optional<int> exit_code;         // it exited with this code
  std::optional<int> signal;            // a signal ended it (not ours)
  bool hit_limit = false;               // still running at the time limit: its group killed, reaped
  std::string out;                      // standard output, byte for byte
  std::string err;                      // standard error, byte for byte
  std::chrono::milliseconds elapsed{};  // from the start to the end
  // wait4's ru_maxrss: the larger of the child's own peak resident set and that of the
  // largest descendant it reaped, in KiB.
  long peak_rss_kib = 0;
};

class Child {
 public:
  // Starts the child; throws std::system_error naming the failed call.
  explicit Child(const ChildSetup& setup);
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child();  // a child not yet reaped is killed with its group and reaped

  pid_t pid() const noexcept { return pid_; }
  // What it has written so far.
  const std::string& out() const noexcept { return outputs_[0].bytes; }
  const std::string& err() const noexcept { return outputs_[1].bytes; }

  // Reads both outputs until done() holds, asking it at least every 10 ms; false if the
  // limit passes first or the child closes both outputs with done() still false.
  bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit);
  bool wait_for_stderr(std::string_view needle, std::chrono::milliseconds limit);
  // Reads both outputs to their end and reaps the child. At the limit its group is killed,
  // whether the child still runs or a descendant still holds the outputs. Call once.
  ChildEnd finish(std::chrono::milliseconds limit);

 private:
  struct Output {
    base::UniqueFd read_end;
    std::string bytes;
  };

  bool outputs_open() const noexcept;
  // One poll of the open outputs, waiting up to `wait`; reads what is ready.
  void read_for(std::chrono::milliseconds wait);
  // Whether the child has ended by the deadline; it stays unreaped.
  bool ended_by(std::chrono::steady_clock::time_point deadline) const;
  void kill_group() const noexcept;
  int reap();  // keeps the peak resident set wait4 reports

  pid_t pid_ = -1;
  bool reaped_ = false;
  long peak_rss_kib_ = 0;
  std::array<Output, 2> outputs_;  // standard output, standard error
  std::chrono::steady_clock::time_point started_;
};

// Starts the child and finishes it.
ChildEnd run_child(const ChildSetup& setup, std::chrono::milliseconds limit);

// For failure messages: how the child ended and what it wrote.
std::string describe(const ChildEnd& end);

// This process's environment without the variables named in DROPPED, then ADDED. The suite's
// run-time settings that would change what a suite started by a test judges or how long it
// waits (VREL_EXE, FILE_DROP_TIME_SCALE) or how it confines the product (FILE_DROP_CONFINE,
// FILE_DROP_WRITABLE, FILE_DROP_NETWORK) are always dropped unless ADDED sets them: a value
// in the developer's shell must not turn another test's expectations.
std::vector<std::string> environment_with(const std::vector<std::string>& dropped,
                                          const std::vector<std::string>& added);

}  // namespace test_support
