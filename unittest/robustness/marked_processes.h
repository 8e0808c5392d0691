// Finding the processes a test started, however far they strayed from their process group:
// a random marker in the environment that every descendant inherits.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "unittest/support/child.h"

namespace robustness {

// The name of the marker variable.
inline constexpr const char* kMarkerVariable = "FDI_ROBUSTNESS_TOKEN";

class ProcessMarker {
 public:
  // Sets kMarkerVariable to a fresh random value in this process's environment, so every
  // child started from now on, and its descendants, carry it.
  ProcessMarker();
  // Unsets it and kills whatever still carries it, so a failing test leaves nothing behind.
  ~ProcessMarker();
  ProcessMarker(const ProcessMarker&) = delete;
  ProcessMarker& operator=(const ProcessMarker&) = delete;

  // "NAME=VALUE", as it appears in a marked process's environment.
  const std::string& entry() const { return entry_; }

  // Live processes whose environment holds the marker (zombies have none), this one aside.
  std::vector<pid_t> marked() const;
  // How many marked processes there are besides `suite` (a suite under test carries the
  // marker, and so does its guardian).
  std::size_t marked_besides(pid_t suite) const;
  // Reads `suite`'s outputs until `count` marked processes besides it run or `limit` passes;
  // how many there were when it stopped.
  std::size_t wait_for_marked(test_support::Child& suite, std::size_t count,
                              std::chrono::milliseconds limit) const;
  // Waits up to `settle` for the marked processes to go (a killed process takes a moment to
  // leave /proc); returns those still there.
  std::vector<pid_t> left_after(std::chrono::milliseconds settle) const;
  // SIGKILL to every marked process.
  void kill_marked() const;

 private:
  std::string entry_;
};

}  // namespace robustness
