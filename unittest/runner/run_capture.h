// Runs a catalogue through runner::run with captured output and a fake environment.
#pragma once

#include <chrono>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "runner/entry.h"
#include "runner/options.h"
#include "unittest/support/read_file.h"

namespace runner_test {

using Environment = std::map<std::string, std::string, std::less<>>;

struct Captured {
  int status = -1;
  std::string out;
  std::string err;
};

struct RunSetup {
  Environment environment{};
  bool terminal = false;                 // whether the fake stdout is a terminal
  std::vector<runner::RunFact> facts{};  // the suite's facts of the run
  // After which a running entry is told on a terminal (the suite's setting).
  std::chrono::milliseconds running_long_after{std::chrono::seconds(5)};
  std::vector<runner::WritablePlace> writes_to{};  // where the suite's entries write
};

Captured run_captured(std::span<const runner::Entry> catalogue,
                      const std::vector<std::string>& args, const RunSetup& setup = {});

runner::EnvironmentLookup lookup_in(const Environment& environment);

using test_support::read_file;

// Replaces the run's times with T: "finished in Ts", "exec_time":T, time="T", "in flight;
// after Ts".
std::string mask_times(const std::string& report);

}  // namespace runner_test
