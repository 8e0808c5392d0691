// The baseline of bench_scenario_cost: COUNT runs of PROGRAM by bare posix_spawn + waitpid,
// shared among THREADS threads, with nothing else around them (no pipes, no sandbox).
//
// Usage: bench_bare_spawns COUNT THREADS PROGRAM
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

bool spawn_and_wait(char* program) {
  char* argv[] = {program, nullptr};
  pid_t pid = 0;
  if (::posix_spawn(&pid, program, nullptr, nullptr, argv, environ) != 0) return false;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s COUNT THREADS PROGRAM\n", argv[0]);
    return 2;
  }
  const unsigned long count = std::strtoul(argv[1], nullptr, 10);
  const unsigned long threads = std::max(1UL, std::strtoul(argv[2], nullptr, 10));
  char* program = argv[3];
  std::vector<int> failures(threads, 0);
  {
    std::vector<std::jthread> workers;
    for (unsigned long t = 0; t < threads; ++t) {
      // Thread t takes runs t, t + THREADS, ...: COUNT in all.
      workers.emplace_back([&, t] {
        for (unsigned long run = t; run < count; run += threads) {
          if (!spawn_and_wait(program)) ++failures[t];
        }
      });
    }
  }
  for (const int failed : failures) {
    if (failed != 0) {
      std::fprintf(stderr, "bare_spawns: %d runs of %s failed\n", failed, program);
      return 1;
    }
  }
  return 0;
}
