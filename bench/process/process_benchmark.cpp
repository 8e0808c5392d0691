// Times one bounded run through fixtures::ProductCommand against a bare posix_spawn and
// waitpid of the same program, and capturing 64 MiB on each stream against cat writing the
// same bytes to /dev/null. Prints medians and ratios; results go in RESULTS.md.
//
// Usage: process_benchmark [TRIVIAL_RUNS [FLOOD_RUNS]]   (defaults 300 and 7)
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "fixtures/product_run.h"
#include "leftovers/process_lifetime.h"
#include "process/byte_buffer.h"
#include "unittest/helpers/flood_pattern.h"
#include "unittest/support/scratch_directory.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

double median(std::vector<double> times) {
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

// Median milliseconds of each body over `runs` rounds; the bodies take turns within a
// round, so that a change in the machine's load falls on all of them alike.
std::vector<double> median_ms(int runs, const std::vector<std::function<void()>>& bodies) {
  std::vector<std::vector<double>> times(bodies.size());
  for (int round = 0; round < runs; ++round) {
    for (std::size_t i = 0; i < bodies.size(); ++i) {
      const auto start = Clock::now();
      bodies[i]();
      times[i].push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
  }
  std::vector<double> medians;
  medians.reserve(times.size());
  for (auto& body_times : times) medians.push_back(median(std::move(body_times)));
  return medians;
}

// posix_spawn and waitpid, outputs to /dev/null: the least a run can cost.
void bare_run(const std::vector<std::string>& argv_texts) {
  std::vector<char*> argv;
  argv.reserve(argv_texts.size() + 1);
  for (const std::string& text : argv_texts) argv.push_back(const_cast<char*>(text.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int error = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) throw std::runtime_error("posix_spawn failed");
  int status = 0;
  waitpid(pid, &status, 0);
}

void product_run(const std::filesystem::path& home, const std::filesystem::path& program,
                 std::initializer_list<std::string_view> arguments, std::size_t expected_bytes) {
  const fixtures::RunOutcome outcome = fixtures::ProductCommand::for_home(home, program)
                                           .arguments(arguments)
                                           .time_limit(60s)
                                           .run("benchmark program failed to spawn");
  if (outcome.exit_code() != 0 ||
      outcome.stdout_bytes().size() + outcome.stderr_bytes().size() != expected_bytes) {
    throw std::runtime_error("unexpected outcome from " + program.string());
  }
}

// The bytes the flood writes, standard output's then standard error's, in one file.
void write_flood_file(const std::filesystem::path& path, std::size_t per_stream) {
  std::ofstream file(path, std::ios::binary);
  std::string chunk(helpers::flood_chunk, '\0');
  for (int stream : {1, 2}) {
    for (std::size_t offset = 0; offset < per_stream; offset += chunk.size()) {
      for (std::size_t i = 0; i < chunk.size(); ++i) {
        chunk[i] = helpers::flood_byte(stream, offset + i);
      }
      file.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    }
  }
}

// Fills a ByteBuffer of `size` bytes without any pipe: what the memory alone costs.
void fill_buffer(std::size_t size) {
  const std::string chunk(helpers::flood_chunk, '\1');
  process::ByteBuffer buffer;
  while (buffer.size() < size) buffer.append(chunk.data(), chunk.size());
}

long peak_rss_mib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024;
}

int run_benchmark(int argc, char** argv) {
  const int trivial_runs = argc > 1 ? std::atoi(argv[1]) : 300;
  const int flood_runs = argc > 2 ? std::atoi(argv[2]) : 7;
  const test_support::ScratchDirectory scratch("process-benchmark-");
  const std::filesystem::path& home = scratch.path();

  const std::vector<double> trivial =
      median_ms(trivial_runs,
                {[&] { product_run(home, "/bin/true", {}, 0); }, [] { bare_run({"/bin/true"}); }});
  std::printf(
      "/bin/true, median of %d: ProductCommand %.3f ms, bare posix_spawn+waitpid %.3f ms"
      " (ratio %.2f)\n",
      trivial_runs, trivial[0], trivial[1], trivial[0] / trivial[1]);

  constexpr std::size_t per_stream = std::size_t{64} * 1024 * 1024;
  const std::filesystem::path flood_file = home / "flood.bin";
  write_flood_file(flood_file, per_stream);
  const long rss_before = peak_rss_mib();
  const auto capture = [&] { product_run(home, CHILD_PROBE, {"flood", "64"}, 2 * per_stream); };
  const auto cat = [&] { bare_run({"/bin/cat", flood_file.string()}); };
  const auto produce = [] { bare_run({CHILD_PROBE, "flood", "64"}); };
  const auto fill = [] { fill_buffer(2 * per_stream); };
  const std::vector<double> flood = median_ms(flood_runs, {capture, cat, produce, fill});
  const long rss_after = peak_rss_mib();
  std::printf(
      "64 MiB on each stream, median of %d: captured by ProductCommand %.1f ms, cat of the"
      " same 128 MiB to /dev/null %.1f ms (ratio %.2f); the probe writing to /dev/null"
      " %.1f ms, filling a 128 MiB ByteBuffer without a pipe %.1f ms\n",
      flood_runs, flood[0], flood[1], flood[0] / flood[1], flood[2], flood[3]);
  std::printf("peak RSS: %ld MiB before the captures, %ld MiB after (128 MiB captured per run)\n",
              rss_before, rss_after);
  return 0;
}
}  // namespace

int main(int argc, char** argv) {
  const auto lifetime = leftovers::ProcessLifetime::begin(argc, argv);
  if (!lifetime) return 0;  // this process was a guardian
  try {
    return run_benchmark(argc, argv);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "process_benchmark: %s\n", error.what());
    return 1;
  }
}
