#include "runner/run.h"

#include <fcntl.h>
#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <optional>
#include <system_error>
#include <thread>

#include "runner/junit.h"
#include "runner/reporter.h"
#include "runner/run_main.h"
#include "runner/selection.h"
#include "runner/unique_fd.h"
#include "runner/worker_pool.h"

namespace runner {
namespace {

struct RunResult {
  Summary summary;
  std::vector<Outcome> outcomes;  // every round, in the order entries ended
};

int usage_error(const Console& console, const Invocation& invocation, std::string_view message) {
  console.err << fmt::format("error: {}\nTry '{} --help' for usage.\n", message,
                             invocation.program);
  console.err.flush();
  return kExitUsage;
}

void write_list(std::ostream& out, const Selection& selection) {
  std::string text;
  for (const SelectedEntry& selected : selection.entries) {
    text += fmt::format("{}: test\n", selected.entry->name);
  }
  std::size_t count = selection.entries.size();
  text += fmt::format("\n{} {}, 0 benchmarks\n", count, count == 1 ? "test" : "tests");
  out << text << std::flush;
}

// Tells the sharding test driver that this runner honours its shard variables.
void touch(const std::string& path) {
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
  if (fd.get() < 0) {
    throw std::system_error(errno, std::generic_category(), fmt::format("open {}", path));
  }
}

// Opened before anything runs, so a bad path costs no test time.
std::optional<std::ofstream> open_report(const std::optional<std::string>& path) {
  if (!path) return std::nullopt;
  std::ofstream file(*path, std::ios::binary | std::ios::trunc);
  if (!file) {
    throw std::system_error(errno, std::generic_category(), fmt::format("open {}", *path));
  }
  return file;
}

std::size_t thread_count(const Options& options) {
  return options.test_threads.value_or(default_thread_count());
}

void count(Summary& summary, Verdict verdict) {
  switch (verdict) {
    case Verdict::ok:
      ++summary.passed;
      break;
    case Verdict::failed:
      ++summary.failed;
      break;
    case Verdict::ignored:
      ++summary.ignored;
      break;
  }
}

RunResult run_rounds(const Selection& selection, const Options& options, Reporter& reporter) {
  RunResult result;
  result.summary.filtered_out = selection.filtered_out;
  auto start = std::chrono::steady_clock::now();
  reporter.run_started(selection.entries.size());
  for (std::size_t round = 1; round <= options.repeat; ++round) {
    std::size_t failed_before = result.summary.failed;
    reporter.round_started(round);
    run_round(selection.entries, thread_count(options), [&](Outcome outcome) {
      outcome.round = round;
      count(result.summary, outcome.verdict);
      reporter.entry_finished(outcome);
      result.outcomes.push_back(std::move(outcome));
    });
    reporter.round_finished();
    if (result.summary.failed > failed_before && !options.keep_going) break;
  }
  result.summary.seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  reporter.run_finished(result.summary, result.outcomes);
  return result;
}

bool use_color(const Options& options, const Console& console) {
  switch (options.color) {
    case ColorChoice::always:
      return true;
    case ColorChoice::never:
      return false;
    case ColorChoice::automatic:
      return console.out_is_terminal;
  }
  return false;
}

void write_junit(std::ofstream& file, const std::string& path, const std::string& program,
                 const RunResult& result) {
  file << junit_xml(program, result.outcomes, result.summary.seconds);
  file.close();
  if (!file) throw std::runtime_error(fmt::format("writing {} failed", path));
}

int run_selection(const Invocation& invocation, const Options& options, const Selection& selection,
                  const Console& console) {
  if (options.shard_status_file) touch(*options.shard_status_file);
  if (options.list) {
    write_list(console.out, selection);
    return kExitSuccess;
  }
  std::optional<std::ofstream> junit = open_report(options.junit_path);
  ReportStyle style{options.format, use_color(options, console), options.repeat};
  std::unique_ptr<Reporter> reporter = make_reporter(console.out, style);
  RunResult result = run_rounds(selection, options, *reporter);
  if (junit) write_junit(*junit, *options.junit_path, invocation.program, result);
  return result.summary.failed > 0 ? kExitTestFailed : kExitSuccess;
}

}  // namespace

int run(const Invocation& invocation, std::span<const Entry> catalogue, const Console& console) {
  std::variant<Options, UsageError> parsed = parse_options(invocation.args, invocation.environment);
  if (const auto* error = std::get_if<UsageError>(&parsed)) {
    return usage_error(console, invocation, error->message);
  }
  const Options& options = std::get<Options>(parsed);
  if (options.help) {
    console.out << usage_text(invocation.program) << std::flush;
    return kExitSuccess;
  }
  try {
    return run_selection(invocation, options, select_entries(catalogue, options), console);
  } catch (const std::exception& error) {
    return usage_error(console, invocation, error.what());
  }
}

}  // namespace runner
