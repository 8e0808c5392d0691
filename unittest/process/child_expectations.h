// What the child-process contract test (child_test.cpp) expects where the platforms differ:
// how a failed spawn reads, the ways a run ends, what a killed run shows, what a
// process left behind does. One table per platform: child_expectations-posix.cpp and
// child_expectations-win32.cpp.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "process/command.h"

namespace child_expectations {

// A spawn that must fail, the error it must fail with, and the message it must carry.
struct SpawnFailureCase {
  const char* name;
  process::Command command;
  std::error_code error;
  std::string message;  // std::system_error::what()
};
std::vector<SpawnFailureCase> spawn_failures();

// What this process holds that a failed spawn must give back: on Linux its descriptors and
// its live children, on Windows its handle count.
std::string held_resources();

// How a run ends: its exit code or its signal (Linux only), never both.
struct Ending {
  std::optional<int> exit_code;
  std::optional<int> signal;
};

// A run of child_probe with these steps, and how it must end.
struct EndingCase {
  const char* name;
  std::vector<std::string> steps;
  Ending ending;
};
// The endings only this platform has (the test adds those both have).
std::vector<EndingCase> platform_endings();

// A run ended from outside, by kill_group: Linux SIGKILLs the group, Windows ends the job with
// exit code 1.
extern const Ending killed;
// A run of a child that sleeps at its limit: Linux sends SIGTERM first, of which it dies;
// Windows ends the job as kill_group does.
extern const Ending stopped;

// A limit long enough for a process start on a busy machine (Wine takes far longer).
extern const std::chrono::milliseconds short_limit;

// Many runs at once: how many, from how many threads, and the limit of the long-lived ones.
struct Concurrency {
  int runs;
  int threads;
  std::chrono::milliseconds long_limit;
};
extern const Concurrency concurrency;

// How many MiB the stream test floods each output with (child_streams_test.cpp).
extern const std::size_t flood_mebibytes;

// A directory other than the working one, and whether a child's report of its working
// directory names it (as the platform compares directory names).
std::filesystem::path another_directory();
bool names_directory(std::string_view reported, const std::filesystem::path& directory);

// A descendant the child leaves behind holding both outputs (or, on Linux, having left the
// group): how long the run takes and whether the descendant outlives it.
struct BackgroundCase {
  const char* name;
  std::vector<std::string> steps;
  std::chrono::milliseconds limit;
  bool at_limit;     // the child itself never exits
  bool grace_spent;  // the outputs stay open after the child's end: reading waits the grace
  bool outlives;     // the descendant is not ended with the run
};
std::vector<BackgroundCase> background_cases();

}  // namespace child_expectations
