// Helper for the interrupt tests. Calls runner::run_main twice in one process: first a
// catalogue with one passing entry, then one whose entry registers an interrupt cleanup
// that creates $INTERRUPT_PROBE_DIR/cleaned, creates $INTERRUPT_PROBE_DIR/ready and
// sleeps for up to 30 s, and an ignored entry after it, whose turn comes as the first starts
// (no worker is left for it). It does not handle any signal itself: that is the runner's job.
#include "runner/exit_status.h"
#include "runner/run_main.h"
#include "unittest/runner/probe_files.h"

namespace {

constexpr runner::Entry kQuick[] = {{.name = "quick", .run = [] {}}};
constexpr runner::Entry kWaiting[] = {
    {.name = "waits_for_signal", .run = runner_test::wait_with_cleanup},
    {.name = "waits_for_no_worker", .ignored = true, .ignore_reason = "told at its turn"}};

}  // namespace

int main(int argc, char** argv) {
  if (int status = runner::run_main(argc, argv, kQuick); status != runner::kExitSuccess) {
    return status;
  }
  return runner::run_main(argc, argv, kWaiting);
}
