#include "runner/run.h"

#include <fmt/format.h>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "base/path_text.h"
#include "runner/exit_status.h"
#include "runner/report/report_console.h"
#include "runner/report/report_github.h"
#include "runner/report/report_junit.h"
#include "runner/report/report_outside_entry.h"
#include "runner/report/report_stream.h"
#include "runner/report/reporter.h"
#include "runner/selection.h"
#include "runner/worker_pool.h"
#include "runner/writable_place.h"

namespace runner {
namespace {

int usage_error(const Console& console, const Invocation& invocation, std::string_view message) {
  console.err << fmt::format("error: {}\nTry '{} --help' for usage.\n", message,
                             invocation.program);
  console.err.flush();
  return kExitUsage;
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

// An exception that escaped the run once it had started goes to the console's handler once,
// at once, which ends the process; if it returns, the run ends with kExitInternalError.
class InternalError {
 public:
  explicit InternalError(const Console& console) : console_(console) {}

  void handle(std::string_view what) {
    if (!handled_ && console_.internal_error) console_.internal_error(what);
    handled_ = true;
  }
  int status(std::string_view what) {
    handle(what);
    console_.err << fmt::format("error: internal error: {}\n", what) << std::flush;
    return kExitInternalError;
  }

 private:
  const Console& console_;
  bool handled_ = false;
};

// Runs every round, telling `report` all that happens, the suite's facts first and its
// after_last_entry last; returns the run's totals. An exception from the report of an entry's start
// or end reaches ON_INTERNAL_ERROR there, while the workers still run: unwinding waits for them.
Summary run_rounds(const Selection& selection, const Options& options, const SuiteSettings& suite,
                   Reporter& report, InternalError& on_internal_error) {
  Summary summary;
  summary.filtered_out = selection.filtered_out;
  auto start = std::chrono::steady_clock::now();
  const auto guarded = [&](const auto& step) {
    try {
      step();
    } catch (const ReportWriteError&) {
      throw;
    } catch (const std::exception& error) {
      on_internal_error.handle(error.what());
      throw;
    }
  };
  report.run_started(selection.entries.size(), suite.facts);
  for (std::size_t round = 1; round <= options.repeat; ++round) {
    std::size_t failed_before = summary.failed;
    report.round_started(round);
    const RoundEvents events{
        .entry_started =
            [&](std::size_t position) {
              guarded([&] { report.entry_started(*selection.entries[position].entry, round); });
            },
        .entry_finished =
            [&](EntryResult result) {
              result.round = round;
              if (result.verdict == Verdict::failed && suite.rerun_command) {
                result.rerun = suite.rerun_command(result.entry->name);
              }
              count(summary, result.verdict);
              guarded([&] { report.entry_finished(result); });
            },
        .entry_running_long =
            [&](std::size_t position) {
              const std::chrono::duration<double> after = suite.running_long_after;
              guarded([&] {
                report.entry_running_long(*selection.entries[position].entry, after.count());
              });
            },
        .running_long_after = suite.running_long_after,
        .at_entry_start = suite.at_entry_start,
    };
    run_round(selection.entries, thread_count(options), events,
              options.repeat > 1 ? std::optional<std::size_t>(round) : std::nullopt);
    report.round_finished();
    if (summary.failed > failed_before && !options.keep_going) break;
  }
  if (suite.after_last_entry) guarded(suite.after_last_entry);
  summary.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  report.run_finished(summary);
  return summary;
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

// The listing, in the console's format. A listing that cannot be written is no run ended
// early: the console's handler is not told.
int list_selection(const Selection& selection, const Options& options, const Console& console) {
  ReportStream stream(make_reporter({console.out, console.err}, {.format = options.format}), {},
                      {});
  stream.listing(selection.entries);
  if (std::optional<std::string> failure = stream.console_failure()) {
    return report_lost(console, *failure);
  }
  return kExitSuccess;
}

// Calls `make`, which creates a file the user named by SOURCE (an option or a variable): what
// it throws names SOURCE first, as the place to mend.
template <typename Make>
auto naming(std::string_view source, const Make& make) {
  try {
    return make();
  } catch (const ReportWriteError&) {
    throw;  // a failed report, not a bad path
  } catch (const std::system_error& error) {
    throw std::runtime_error(fmt::format("{}: {}", source, error.what()));
  }
}

// The console's reporter, and the JUnit listener when a file is asked for: created here, so a
// bad path is an error before anything runs.
ReportStream run_report(const Invocation& invocation, const Options& options,
                        const Console& console) {
  std::vector<std::unique_ptr<Reporter>> others;
  if (options.junit_path) {
    others.push_back(naming(options.junit_source, [&] {
      return std::make_unique<JunitReporter>(*options.junit_path, invocation.program, console.err);
    }));
  }
  const ReportStyle style{options.format, use_color(options, console), options.repeat,
                          console.out_is_terminal};
  std::vector<std::unique_ptr<Reporter>> console_side;
  console_side.push_back(make_reporter({console.out, console.err}, style));
  if (options.github_actions) {
    console_side.push_back(std::make_unique<GithubReporter>(
        console.out,
        GithubOptions{.annotate = options.format != OutputFormat::json,
                      .step_summary = options.github_step_summary},
        invocation.program));
  }
  return ReportStream(std::move(console_side), std::move(others), console.report_failed,
                      console.out_ready);
}

// Every place the run writes besides its console and JUnit reports (whose files the report
// opens itself), proved before any entry runs: a fault of the machine is no entry's failure.
void prove_places_written(const Options& options, const SuiteSettings& suite) {
  if (options.github_step_summary) {
    prove_writable({"GITHUB_STEP_SUMMARY", base::path_from_text(*options.github_step_summary),
                    PlaceKind::file});
  }
  for (const WritablePlace& place : suite.writes_to) prove_writable(place);
}

int run_selection(const Invocation& invocation, const Options& options, const Selection& selection,
                  const Console& console) {
  // Tells the sharding test driver that this runner honours its shard variables.
  if (options.shard_status_file) {
    prove_writable({"TEST_SHARD_STATUS_FILE", base::path_from_text(*options.shard_status_file),
                    PlaceKind::file});
  }
  // Most likely a typo; still a success, as a CTest or shard run may select none on purpose.
  if (selection.matched == 0 && !selection_terms(options).empty()) {
    console.err << fmt::format("no entry matches {}\n", selection_terms(options)) << std::flush;
  }
  if (options.list) return list_selection(selection, options, console);
  ReportStream stream = run_report(invocation, options, console);
  prove_places_written(options, invocation.suite);
  const OutsideEntryRoute route(stream);  // lines outside entries join the run's stream
  // The oldest interrupt cleanup of the run: it ends the report once products and homes are
  // gone.
  const leftovers::InterruptCleanup interrupted = stream.interrupt_cleanup();
  InternalError internal_error(console);
  Summary summary;
  try {
    summary = run_rounds(selection, options, invocation.suite, stream, internal_error);
  } catch (const ReportWriteError&) {
    throw;
  } catch (const std::exception& error) {
    return internal_error.status(error.what());
  }
  // Without its console report the run is incomplete: the JUnit file went with it.
  if (std::optional<std::string> failure = stream.console_failure()) {
    return report_lost(console, *failure);
  }
  return summary.failed > 0 ? kExitTestFailed : kExitSuccess;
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
