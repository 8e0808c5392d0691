// Helper for the interrupt tests. Calls runner::run_main twice in one process: first a
// catalogue with one passing entry, then one whose entry registers an interrupt cleanup
// that creates $INTERRUPT_PROBE_DIR/cleaned, creates $INTERRUPT_PROBE_DIR/ready and
// sleeps for up to 30 s. It does not handle any signal itself: that is the runner's job.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "base/unique_fd.h"
#include "leftovers/cleanups.h"
#include "runner/failure.h"
#include "runner/run_main.h"

namespace {

std::string probe_file(const char* name) {
  const char* dir = std::getenv("INTERRUPT_PROBE_DIR");
  if (dir == nullptr) throw runner::Failure("INTERRUPT_PROBE_DIR is not set");
  return std::string(dir) + "/" + name;
}

// Async-signal-safety is not needed: cleanups run on the runner's watcher thread.
void create(const std::string& path) {
  const base::UniqueFd created(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
}

void wait_for_signal() {
  std::string cleaned = probe_file("cleaned");
  leftovers::InterruptCleanup cleanup([cleaned] { create(cleaned); });
  create(probe_file("ready"));
  std::this_thread::sleep_for(std::chrono::seconds(30));
  throw runner::Failure("no signal arrived within 30 s");
}

constexpr runner::Entry kQuick[] = {{.name = "quick", .run = [] {}}};
constexpr runner::Entry kWaiting[] = {{.name = "waits_for_signal", .run = wait_for_signal}};

}  // namespace

int main(int argc, char** argv) {
  if (int status = runner::run_main(argc, argv, kQuick); status != runner::kExitSuccess) {
    return status;
  }
  return runner::run_main(argc, argv, kWaiting);
}
