/*
 * Leaves marker files in a directory named by the environment, so that another process can follow
 * how far an entry got and whether its cleanup ran.
 */
#include "unittest/runner/probe_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "base/unique_fd.h"
#include "leftovers/cleanups.h"
#include "runner/failure.h"

namespace runner_test {

std::string probe_file(const char* name) {
  const char* dir = std::getenv("INTERRUPT_PROBE_DIR");
  if (dir == nullptr) throw runner::Failure("INTERRUPT_PROBE_DIR is not set");
  return std::string(dir) + "/" + name;
}

// Async-signal-safety is not needed: cleanups run on the runner's watcher thread.
void create_file(const std::string& path) {
  const base::UniqueFd created(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
}

void wait_with_cleanup() {
  std::string cleaned = probe_file("cleaned");
  leftovers::InterruptCleanup cleanup([cleaned] { create_file(cleaned); });
  // Comes after the registration: whoever sees this file can interrupt the run knowing that the
  // cleanup is already in place.
  create_file(probe_file("ready"));
  std::this_thread::sleep_for(std::chrono::seconds(30));
  throw runner::Failure("nothing ended the run within 30 s");
}

}  // namespace runner_test
