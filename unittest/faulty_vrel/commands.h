// The two runs faulty_vrel answers, and how every run ends.
#pragma once

#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "behaviour.h"
#include "drops.h"

namespace faulty_vrel {

// What both runs know when they start.
struct RunContext {
  std::string agent;
  std::filesystem::path data_home;  // GAV_HOME
  std::vector<Drop> drops;          // the agent's drops when the run started
  std::timespec started;
  bool data_home_existed = false;  // as the run started
};

// poll AGENT listen --setup ...: the setup scan's events, the signoff confirmation or stale
// status. Returns the exit code.
int run_listener(const Behaviour& behaviour, const RunContext& run);

// live psyche-download AGENT: the pending drops on stdout and in the context file.
int run_psyche_download(const Behaviour& behaviour, const RunContext& run);

// Settles the drops, then hangs, crashes or returns the exit code (saying so on stderr if
// not 0).
int finish(const Behaviour& behaviour, const RunContext& run);

}  // namespace faulty_vrel
