// What each of the suite's safeguards costs by itself, timed with the suite's own code: the
// guardian (its start and dismissal once per suite run; the requests of one product run),
// the lock of a sandbox home, the first home's sweep of TMPDIR for abandoned homes, the
// bounded read of the context file beside a plain one, the JUnit file rewritten after a
// verdict, the facts a product run leaves in its scenario's run log, and a product run's
// confinement set up. bench/run.sh sets
// each median against the floor of a default suite run.
//
// Usage: bench_mechanisms [Google Benchmark options]   (scratch files go to TMPDIR)
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "base/system_error.h"
#include "base/unique_fd.h"
#include "base/utf8.h"
#include "fixtures/confinement.h"
#include "fixtures/files.h"
#include "fixtures/home_lock.h"
#include "fixtures/run_facts.h"
#include "fixtures/run_log.h"
#include "fixtures/sandbox_directory.h"
#include "leftovers/guardian.h"
#include "process/confinement.h"
#include "runner/datum.h"
#include "runner/entry.h"
#include "runner/entry_result.h"
#include "runner/note_scope.h"
#include "runner/options.h"
#include "runner/report/report_junit.h"
#include "unittest/support/scratch_directory.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using test_support::ScratchDirectory;

void write_text(const fs::path& path, std::string_view text) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(text.data(), static_cast<std::streamsize>(text.size()));
  if (!file) throw std::runtime_error("cannot write " + path.string());
}

// ---- The guardian -------------------------------------------------------------------------

// Once per suite run: the socket pair, two forks and the middle one's reaping, then "bye".
void guardian_start_and_dismiss(benchmark::State& state) {
  for (auto _ : state) {
    leftovers::start_guardian();
    leftovers::dismiss_guardian();
  }
}
BENCHMARK(guardian_start_and_dismiss);

// Per product run, in the order a scenario makes them: its home's tree, the run's token and
// its process group, each sent as a line and withdrawn as one.
void guardian_requests_per_run(benchmark::State& state) {
  leftovers::start_guardian();
  const fs::path home = fs::temp_directory_path() / "file-drop-home-AbCdEf";
  const std::string marker = "FDI_RUN_TOKEN=4f1c2b7a9e0d3c5b-123456";
  for (auto _ : state) {
    const auto tree = leftovers::GuardianRequest::remove_tree(home);
    const auto marked = leftovers::GuardianRequest::kill_marked(marker);
    const auto group = leftovers::GuardianRequest::kill_group(123456);
  }
  leftovers::dismiss_guardian();
}
BENCHMARK(guardian_requests_per_run);

// ---- The homes' locks ----------------------------------------------------------------------

// Per sandbox home: the directory opened and flocked, then closed.
void home_lock(benchmark::State& state) {
  const ScratchDirectory scratch("bench-mechanisms-");
  for (auto _ : state) {
    const fixtures::HomeLock lock(scratch.path());
  }
}
BENCHMARK(home_lock);

// A home another live suite holds, made in `parent` as a suite makes one (its name and
// mark): locked by this process through a descriptor of its own, and old enough that the
// sweep gets as far as trying the lock.
fixtures::HomeLock locked_old_home(const fs::path& parent) {
  const fs::path root = fixtures::make_unique_directory(parent);
  fixtures::set_home_mark(root, fixtures::HomeMark::made_by_suite);
  const timespec an_hour_ago{::time(nullptr) - 3600, 0};
  const std::array<timespec, 2> times{an_hour_ago, an_hour_ago};
  if (::utimensat(AT_FDCWD, root.c_str(), times.data(), 0) != 0) {
    base::throw_errno("utimensat", root.native());
  }
  return fixtures::HomeLock(root);
}

// Once per suite run, on its first home: TMPDIR holding range(0) unrelated files and range(1)
// homes that live suites hold, none of which may go.
void home_sweep(benchmark::State& state) {
  const ScratchDirectory scratch("bench-mechanisms-");
  for (std::int64_t i = 0; i < state.range(0); ++i) {
    write_text(scratch.path() / ("unrelated-" + std::to_string(i)), "");
  }
  std::vector<fixtures::HomeLock> held;
  for (std::int64_t i = 0; i < state.range(1); ++i) {
    held.push_back(locked_old_home(scratch.path()));
  }
  for (auto _ : state) fixtures::remove_abandoned_homes(scratch.path());
  const auto left = std::distance(fs::directory_iterator(scratch.path()), fs::directory_iterator());
  if (left != state.range(0) + state.range(1)) state.SkipWithError("the sweep removed a held home");
}
BENCHMARK(home_sweep)->ArgNames({"entries", "held_homes"})->Args({0, 0})->Args({1000, 100});

// ---- Reading the context file --------------------------------------------------------------

// What the product leaves as the context file in a psyche-download scenario, near enough.
constexpr std::string_view kContext =
    "# Context\n\nSome lines the product keeps for the agent, with a name or two: Zoë, Åsa.\n\n"
    "## Pending Commune (mtime 2026-12-17T13:00:00Z)\n\ncommune body one\n\n"
    "## Pending Signoff (mtime 2026-12-17T13:00:01Z)\n\nsignoff body two\n";

// The read the bounded one replaced: open, read to the end, check the UTF-8.
std::string plain_read(const fs::path& path) {
  const base::UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file) base::throw_errno("open", path.native());
  std::string text;
  std::array<char, 65536> buffer{};
  for (;;) {
    const ssize_t n = ::read(file.get(), buffer.data(), buffer.size());
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      base::throw_errno("read", path.native());
    }
    text.append(buffer.data(), static_cast<std::size_t>(n));
  }
  if (!base::is_valid_utf8(text)) throw std::runtime_error("not valid UTF-8");
  return text;
}

void context_read(benchmark::State& state, bool bounded) {
  const ScratchDirectory scratch("bench-mechanisms-");
  const fs::path context = scratch.path() / "context.md";
  write_text(context, kContext);
  for (auto _ : state) {
    std::string text = bounded ? fixtures::read_utf8_file(context) : plain_read(context);
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK_CAPTURE(context_read, bounded, true);
BENCHMARK_CAPTURE(context_read, plain, false);

// ---- The JUnit file ------------------------------------------------------------------------

constexpr std::array<runner::Entry, 6> kSixEntries{{
    {.name = "listener_emits_init_stale_signoff_status_for_stale_file"},
    {.name = "psyche_download_appends_both_pending_when_both_exist"},
    {.name = "psyche_download_appends_pending_commune"},
    {.name = "scan_emits_file_drop_event"},
    {.name = "signoff_listener_exits_zero"},
    {.name = "stale_signoff_md_does_not_kill_fresh_live_start"},
}};

// Per verdict of a six-entry run with --junit: the report made and the file replaced. The
// time is the six verdicts' own, divided by six; making the reporter and the run's last
// write are left out, as a run had them before the file was kept up to date.
// What the suite states of its run, as its JUnit file holds them among its properties.
const std::vector<runner::RunFact> kSuiteFacts = {
    {"product", "/opt/vrel/bin/vrel (5855888 bytes, modified 2026-12-17T11:06:07Z)",
     runner::Datum::Fields{{"path", "/opt/vrel/bin/vrel"}}},
    {"time_scale", "1", 1},
};

void junit_rewrite_per_verdict(benchmark::State& state) {
  const ScratchDirectory scratch("bench-mechanisms-");
  const std::string path = (scratch.path() / "report.xml").string();
  for (auto _ : state) {
    runner::JunitReporter reporter(path, "file_drop_integration", std::cerr);
    reporter.run_started(kSixEntries.size(), kSuiteFacts);
    Clock::duration verdicts{};
    for (std::size_t i = 0; i < kSixEntries.size(); ++i) {
      reporter.entry_started(kSixEntries[i], 1);
      runner::EntryResult result;
      result.entry = &kSixEntries[i];
      result.position = i;
      result.seconds = 0.05;
      const auto start = Clock::now();
      reporter.entry_finished(result);
      verdicts += Clock::now() - start;
    }
    reporter.run_finished({.passed = kSixEntries.size(), .seconds = 0.9});
    state.SetIterationTime(std::chrono::duration<double>(verdicts).count() / kSixEntries.size());
  }
}
BENCHMARK(junit_rewrite_per_verdict)->UseManualTime();

// ---- The run log ---------------------------------------------------------------------------

// Per product run of a scenario that passes: its facts gathered as ProductCommand::run
// gathers them, recorded in the scenario's log, and released with the scenario.
void run_log_per_run(benchmark::State& state) {
  const std::string home = (fs::temp_directory_path() / "file-drop-home-AbCdEf").string();
  const std::string output(static_cast<std::size_t>(state.range(0)), 'x');
  for (auto _ : state) {
    const runner::NoteScope scenario("signoff_listener_exits_zero");
    fixtures::RunFacts facts{.program = "/opt/vrel/build/vrel/vrel",
                             .arguments = {"listener", "--agent", "sgnf-123456-1766000000000"},
                             .working_directory = home + "/work",
                             .environment = {{"HOME", home},
                                             {"USERPROFILE", home},
                                             {"GAV_HOME", home + "/.gav"},
                                             {"GAV_TRAMPOLINE_GUARD", "1"}},
                             .time_limit = std::chrono::seconds(15)};
    facts.ended = {.how = fixtures::RunEnd::How::exited, .number = 0, .seconds = 0.05};
    facts.standard_output = fixtures::KeptOutput::copy_of(output);
    fixtures::record_run(std::move(facts));
  }
}
// A scenario's usual few hundred bytes of output, and the most a note shows.
BENCHMARK(run_log_per_run)->ArgName("output_bytes")->Arg(300)->Arg(64 * 1024);

// ---- Confinement ---------------------------------------------------------------------------

// Per product run: a home's rules made (fixtures::confinement_rules) and a thread of its own
// that restricts itself to them (its path rules, no_new_privs, the domain) and ends; the
// spawn it then makes is the same as an unconfined one's, so it is left out.
void confinement_setup(benchmark::State& state) {
  const int abi = process::confinement_support().abi;
  if (abi == 0) {
    state.SkipWithError("no Landlock here");
    return;
  }
  const ScratchDirectory home;
  const fixtures::ConfinementPolicy policy{.on = true, .abi = abi};
  for (auto _ : state) {
    process::run_confined(fixtures::confinement_rules(home.path(), policy), [] {});
  }
}
BENCHMARK(confinement_setup);

}  // namespace

BENCHMARK_MAIN();
