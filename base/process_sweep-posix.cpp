/*
 * Runs passes that hold candidate processes, ask a rule about each, and keep those killed or
 * awaited in one list. That list is the shared state: it stops a process being taken twice and
 * supplies the pidfds for the final wait. A candidate the rule leaves is let go at once and held
 * afresh in the next pass.
 */
#include "base/process_sweep.h"

#include <algorithm>
#include <optional>
#include <thread>
#include <utility>

namespace base {
namespace {

// Its /proc/PID/comm without the newline; empty when it cannot be read.
std::string command_name(const HeldProcess& process) {
  std::string name = process.read("comm").value_or("");
  if (name.ends_with('\n')) name.pop_back();
  return name;
}

}  // namespace

bool ProcessSweep::has_taken(pid_t pid) const {
  return std::any_of(taken_.begin(), taken_.end(),
                     [pid](const SweptProcess& swept) { return swept.held.pid() == pid; });
}

bool ProcessSweep::pass(std::span<const pid_t> candidates, const Rule& rule) {
  bool took = false;
  for (const pid_t pid : candidates) {
    // A killed process can stay listed until it is reaped; without this, each pass would count it
    // as new and no pass would be quiet.
    if (has_taken(pid)) continue;
    std::optional<HeldProcess> held = HeldProcess::hold(pid);
    if (!held) continue;  // gone, or another user's
    const SweepAction action = rule(*held);
    if (action == SweepAction::leave) continue;
    // Named before the kill: once it is reaped, its /proc directory is gone.
    std::string name = naming_ == SweepNaming::by_command ? command_name(*held) : std::string();
    const bool signalled = action == SweepAction::kill;
    if (signalled && !held->kill()) continue;  // reaped meanwhile
    // The held process moves into the list, keeping its pidfd open for the wait.
    taken_.push_back({std::move(*held), std::move(name), signalled});
    took = true;
  }
  return took;
}

void ProcessSweep::repeat(const Candidates& candidates, const Rule& rule, int max_passes,
                          int quiet_passes, const BetweenPasses& between) {
  // With quiet_passes 2, passes that take, miss, take, miss, miss stop after the fifth, because a
  // new find resets the count to 0. max_passes bounds a sweep that keeps finding more.
  for (int passes = 0, quiet = 0; passes < max_passes && quiet < quiet_passes; ++passes) {
    const std::vector<pid_t> listed = candidates();
    if (listed.empty()) return;
    const bool took_new = pass(listed, rule);
    if (between && !between(took_new)) return;
    quiet = took_new ? 0 : quiet + 1;
  }
}

ProcessSweep::BetweenPasses pause_after_taking(std::chrono::milliseconds pause) {
  return [pause](bool took_new) {
    if (took_new) std::this_thread::sleep_for(pause);
    return true;
  };
}

bool ProcessSweep::wait_until_ended(std::chrono::steady_clock::time_point until) const {
  std::vector<int> pidfds;
  for (const SweptProcess& swept : taken_) pidfds.push_back(swept.held.pidfd());
  return base::wait_until_ended(pidfds, until);
}

}  // namespace base
