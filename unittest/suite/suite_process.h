// Runs a suite executable as a child, with an environment given whole, and captures its
// standard output and standard error.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace suite_test {

struct SuiteRun {
  pid_t pid = 0;                 // the suite's process id
  std::optional<int> exit_code;  // absent when it was killed by a signal
  bool timed_out = false;        // killed at the limit
  std::string output;            // standard output
  std::string errors;            // standard error
};

// Starts PROGRAM with ARGUMENTS (argv[0] is PROGRAM) and exactly ENVIRONMENT ("NAME=VALUE"
// texts) in a process group of its own, standard input at end of file; reads both outputs
// to their end and reaps it. Past LIMIT the group is killed. Throws std::system_error
// naming the failed call.
SuiteRun run_suite(const std::string& program, const std::vector<std::string>& arguments,
                   const std::vector<std::string>& environment, std::chrono::seconds limit);

// This process's environment without the variables named in DROPPED, then ADDED.
std::vector<std::string> environment_with(const std::vector<std::string>& dropped,
                                          const std::vector<std::string>& added);

}  // namespace suite_test
