// Runs a program as a child with a chosen argument list, environment and working
// directory, capturing its output. It does not give the child a terminal or any input
// (stdin is /dev/null), and does not look at grandchildren.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vrel_test {

// Owns one file descriptor.
class OwnedFd {
 public:
  OwnedFd() = default;
  explicit OwnedFd(int fd) noexcept : fd_(fd) {}
  OwnedFd(OwnedFd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  OwnedFd& operator=(OwnedFd&& other) noexcept;
  OwnedFd(const OwnedFd&) = delete;
  OwnedFd& operator=(const OwnedFd&) = delete;
  ~OwnedFd() { reset(); }

  int get() const noexcept { return fd_; }
  void reset() noexcept;

 private:
  int fd_ = -1;
};

struct ChildSetup {
  std::vector<std::string> argv;         // argv[0] is the program's path
  std::vector<std::string> environment;  // NAME=VALUE: the child's whole environment
  std::filesystem::path working_directory;
};

// How a child ended. Exactly one of exit_code, signal and hit_limit describes it.
struct ChildEnd {
  std::optional<int> exit_code;  // it exited with this code
  std::optional<int> signal;     // a signal ended it (not ours)
  bool hit_limit = false;        // still running at the time limit: killed and reaped
  std::string out;
  std::string err;
  std::chrono::milliseconds elapsed{};  // from start to end
};

class Child {
 public:
  // Starts the child; throws std::system_error naming the failed call.
  explicit Child(const ChildSetup& setup);
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child();  // a child not yet reaped is killed and reaped

  // Collects output until the child's stderr contains needle; false if the child
  // closed its output or the limit passed first.
  bool wait_for_stderr(std::string_view needle, std::chrono::milliseconds limit);
  // Collects the rest of the output and reaps the child, killing it at the limit.
  ChildEnd finish(std::chrono::milliseconds limit);

 private:
  // One poll of the open pipes until deadline; false when nothing is left open.
  bool pump(std::chrono::steady_clock::time_point deadline);
  void kill_and_reap() noexcept;

  pid_t pid_ = -1;
  OwnedFd out_;
  OwnedFd err_;
  std::string out_text_;
  std::string err_text_;
  std::chrono::steady_clock::time_point started_;
};

ChildEnd run_child(const ChildSetup& setup, std::chrono::milliseconds limit);

// For failure messages: how the child ended and what it wrote.
std::string describe(const ChildEnd& end);

}  // namespace vrel_test
