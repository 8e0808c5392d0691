// The file-drop listener: watches an agent's drops and records each one in its spool.
#pragma once

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

namespace vrel {

struct ListenerSettings {
  std::string agent;                           // validated agent id
  std::filesystem::path work_directory;        // where .claude holds the drops
  std::filesystem::path spool;                 // the psyche's spool database
  bool setup = false;                          // handle drops already waiting at start
  std::chrono::milliseconds timeout{};         // end after this long without a drop
  std::chrono::milliseconds pulse_interval{};  // time between looks at the drops
};

// Runs the listener until a drop ends it or the timeout passes; reports on log. A
// commune drop, or a signoff drop modified after the start, is recorded and ends it; a
// signoff drop from before the start is reported as stale and ignored. Returns the exit
// status; throws on a failure to read a drop or to record an event.
int run_listener(const ListenerSettings& settings, std::FILE* log);

}  // namespace vrel
