/*
 * Ends both kinds of run, once their output is written. The drops are settled before any step that
 * may end or stop the process, so hanging and crashing runs settle them too. A refused reach
 * outside returns 1 at once, ahead of the remaining faults.
 */
#include <fmt/core.h>

#include <csignal>
#include <filesystem>
#include <thread>

#include "commands.h"
#include "os.h"
#include "reach_outside.h"

namespace faulty_vrel {

int finish(const Behaviour& behaviour, const RunContext& run) {
  std::this_thread::sleep_for(behaviour.delay);
  settle_drops(run.drops, behaviour.drop_fate);
  if (!reach_outside(behaviour)) return 1;
  write_to(Stream::err, behaviour.crash_dump);
  if (behaviour.leak) leave_a_process(Leftover::own_session);
  if (behaviour.leak_in_group) leave_a_process(Leftover::own_group);
  if (behaviour.use_after_free) read_freed_memory();
  if (behaviour.hang) {
    answer_sigterm(behaviour.sigterm);
    write_to(Stream::err, "faulty_vrel: hanging until stopped\n");
    sleep_until_killed();
  }
  if (behaviour.crash) {
    write_to(Stream::err, "faulty_vrel: crashing\n");
    std::signal(SIGSEGV, SIG_DFL);
    std::raise(SIGSEGV);
  }
  int exit_code = behaviour.exit_code;
  if (behaviour.used_home_exit_code != 0) {
    // Uses the state noted at the start, since a listener's spool may have created the home by
    // now.
    if (run.data_home_existed) exit_code = behaviour.used_home_exit_code;
    std::filesystem::create_directories(run.data_home);
  }
  if (exit_code != 0) {
    write_to(Stream::err, fmt::format("faulty_vrel: exit {} on purpose\n", exit_code));
  }
  return exit_code;
}

}  // namespace faulty_vrel
