// One run of bench_flood through fixtures::ProductCommand, capturing MIB MiB on each
// output; nothing else, so this process's peak resident set is what the capture costs.
// Prints "captured BYTES peak_rss_kib KIB"; exits 1 unless every byte arrived.
//
// Usage: bench_drain_run MIB
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "fixtures/product_run.h"
#include "leftovers/process_lifetime.h"

int main(int argc, char** argv) {
  using namespace std::chrono_literals;
  const auto lifetime = leftovers::ProcessLifetime::begin(argc, argv);
  if (!lifetime) return 0;  // this process was a guardian
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s MIB\n", argv[0]);
    return 2;
  }
  const std::size_t per_stream = std::strtoul(argv[1], nullptr, 10) * (std::size_t{1024} * 1024);
  // The flood touches no file: the home is only a value for the environment.
  const auto outcome =
      fixtures::ProductCommand::for_home(std::filesystem::temp_directory_path(), FLOOD)
          .arguments({argv[1]})
          .kept_output_limit(per_stream)  // all of it, past what a suite run keeps
          .time_limit(120s)
          .run("flood failed to spawn");
  const std::size_t captured = outcome.stdout_bytes().size() + outcome.stderr_bytes().size();
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  std::printf("captured %zu peak_rss_kib %ld\n", captured, usage.ru_maxrss);
  const bool whole = outcome.exit_code() == 0 && outcome.stdout_bytes().size() == per_stream &&
                     outcome.stderr_bytes().size() == per_stream;
  return whole ? 0 : 1;
}
