#include "runner/run.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <optional>
#include <system_error>
#include <thread>

#include "runner/junit.h"
#include "runner/report_file.h"
#include "runner/report_json.h"
#include "runner/reporter.h"
#include "runner/run_main.h"
#include "runner/selection.h"
#include "runner/touch_file.h"
#include "runner/worker_pool.h"

namespace runner {
namespace {

struct RunResult {
  Summary summary;
  std::vector<EntryResult> outcomes;  // every round, in the order entries ended
};

int usage_error(const Console& console, const Invocation& invocation, std::string_view message) {
  console.err << fmt::format("error: {}\nTry '{} --help' for usage.\n", message,
                             invocation.program);
  console.err.flush();
  return kExitUsage;
}

std::string list_text(const Selection& selection, OutputFormat format) {
  if (format == OutputFormat::json) return json_listing(selection.entries);
  std::string text;
  for (const SelectedEntry& selected : selection.entries) {
    text += fmt::format("{}: test\n", selected.entry->name);
  }
  std::size_t count = selection.entries.size();
  text += fmt::format("\n{} {}, 0 benchmarks\n", count, count == 1 ? "test" : "tests");
  return text;
}

// The console report until a write to it fails; from then on the run goes unreported and
// the console learns why, once.
class GuardedReport {
 public:
  GuardedReport(Reporter& reporter, const Console& console)
      : reporter_(reporter), console_(console) {}

  template <typename Event>
  void operator()(const Event& event) {
    if (failure_) return;
    try {
      event(reporter_);
    } catch (const ReportWriteError& error) {
      failure_ = error.what();
      if (console_.report_failed) console_.report_failed(*failure_);
    }
  }

  // Why the report stopped, if it did.
  const std::optional<std::string>& failure() const { return failure_; }

 private:
  Reporter& reporter_;
  const Console& console_;
  std::optional<std::string> failure_;
};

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

RunResult run_rounds(const Selection& selection, const Options& options, GuardedReport& report) {
  RunResult result;
  result.summary.filtered_out = selection.filtered_out;
  auto start = std::chrono::steady_clock::now();
  report([&](Reporter& r) { r.run_started(selection.entries.size()); });
  for (std::size_t round = 1; round <= options.repeat; ++round) {
    std::size_t failed_before = result.summary.failed;
    report([&](Reporter& r) { r.round_started(round); });
    run_round(selection.entries, thread_count(options), [&](EntryResult outcome) {
      outcome.round = round;
      count(result.summary, outcome.verdict);
      report([&](Reporter& r) { r.entry_finished(outcome); });
      result.outcomes.push_back(std::move(outcome));
    });
    report([](Reporter& r) { r.round_finished(); });
    if (result.summary.failed > failed_before && !options.keep_going) break;
  }
  result.summary.seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  report([&](Reporter& r) { r.run_finished(result.summary, result.outcomes); });
  return result;
}

bool use_color(const Options& options, const Console& console) {
  switch (options.color) {
    case ColorChoice::always:
      return true;
    case ColorChoice::never:
      return false;
    case ColorChoice::automatic:
      return console.out_is_terminal && (!console.enable_color || console.enable_color());
  }
  return false;
}

int report_lost(const Console& console, std::string_view reason) {
  console.err << fmt::format("error: {}\n", reason) << std::flush;
  return kExitReportFailed;
}

int run_selection(const Invocation& invocation, const Options& options, const Selection& selection,
                  const Console& console) {
  // Tells the sharding test driver that this runner honours its shard variables.
  if (options.shard_status_file) touch_file(*options.shard_status_file);
  if (options.list) {
    write_report(console.out, list_text(selection, options.format));
    return kExitSuccess;
  }
  std::optional<ReportFile> junit;
  if (options.junit_path) junit.emplace(*options.junit_path);
  ReportStyle style{options.format, use_color(options, console), options.repeat};
  std::unique_ptr<Reporter> reporter = make_reporter(console.out, style);
  GuardedReport report(*reporter, console);
  RunResult result = run_rounds(selection, options, report);
  // Without its console report the run is incomplete: the JUnit file goes with it.
  if (report.failure()) return report_lost(console, *report.failure());
  if (junit) junit->write(junit_xml(invocation.program, result.outcomes, result.summary.seconds));
  return result.summary.failed > 0 ? kExitTestFailed : kExitSuccess;
}

}  // namespace

int run(const Invocation& invocation, std::span<const Entry> catalogue, const Console& console) {
  std::variant<Options, UsageError> parsed =
      parse_options(invocation.args, invocation.environment, invocation.suite);
  if (const auto* error = std::get_if<UsageError>(&parsed)) {
    return usage_error(console, invocation, error->message);
  }
  const Options& options = std::get<Options>(parsed);
  try {
    if (options.help) {
      write_report(console.out, usage_text(invocation.program, invocation.suite.listed));
      return kExitSuccess;
    }
    return run_selection(invocation, options, select_entries(catalogue, options), console);
  } catch (const ReportWriteError& error) {
    return report_lost(console, error.what());
  } catch (const std::exception& error) {
    return usage_error(console, invocation, error.what());
  }
}

}  // namespace runner
