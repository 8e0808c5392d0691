// The file-drop suite: each scenario builds a sandbox home, places drop files, runs the
// product once and judges it by what it left: exit code, output, files and spool rows.
// Four further entries are registered but ignored; their checks live in unit tests
// elsewhere, and their reasons say where.
#include <fmt/core.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "base/path_text.h"
#include "fixtures/agent_id.h"
#include "fixtures/drop_file.h"
#include "fixtures/files.h"
#include "fixtures/product_layout.h"
#include "fixtures/product_run.h"
#include "fixtures/render.h"
#include "fixtures/sandbox_directory.h"
#include "fixtures/sandbox_home.h"
#include "fixtures/spool_reader.h"
#include "fixtures/whole_outputs.h"
#include "runner/entry.h"
#include "runner/environment.h"
#include "runner/failure.h"
#include "runner/options.h"
#include "runner/report/report_outside_entry.h"
#include "runner/run_main.h"
#include "tests/catalogue.h"
#include "tests/product_arguments.h"
#include "tests/product_facts.h"
#include "tests/suite_settings.h"

namespace {

using namespace std::chrono_literals;
using fixtures::any_file_drop_event;
using fixtures::context_file_path;
using fixtures::create_work_directory;
using fixtures::data_home;
using fixtures::debug_exit_code;
using fixtures::debug_list;
using fixtures::debug_text;
using fixtures::drop_file_path;
using fixtures::kCommune;
using fixtures::kSignoff;
using fixtures::make_agent_id;
using fixtures::place_drop_file;
using fixtures::ProductCommand;
using fixtures::psyche_name;
using fixtures::RunOutcome;
using fixtures::SandboxHome;
using fixtures::SpoolReader;
using product_arguments::Argument;
using std::filesystem::path;

// The product under test unless VREL_EXE names another at run time: the build's VREL_EXE,
// compiled in (cmake/FileDropSuite.cmake).
constexpr std::string_view kProduct = VREL_EXE_PATH;

// The product runs' limits before FILE_DROP_TIME_SCALE stretches them; tests/CMakeLists.txt
// bounds each entry's CTest test by the longer one.
constexpr auto kListenerLimit = 15s;
constexpr auto kDownloadLimit = 10s;
// How long a run stopped at its limit, or by an interrupt, has between its SIGTERM and the
// SIGKILL, scaled as the limits are; tests/CMakeLists.txt adds it to an entry's bound.
constexpr auto kStopGrace = 1s;
// A drop written this long before the listener starts is stale to it.
constexpr auto kStaleWait = 50ms;
// How far a fresh signoff drop's modification time is moved past its writing.
constexpr auto kFreshShift = 60s;

constexpr std::string_view kCommuneHeader = "## Pending Commune (written ";
constexpr std::string_view kSignoffHeader = "## Pending Signoff (written ";

// ---- Settings ------------------------------------------------------------------------

// A scenario running this long (scaled as the limits are) is told on a terminal.
constexpr auto kRunningLongAfter = 5s;

// Read once, by main, before any scenario runs.
const std::variant<suite_settings::Settings, std::string>& settings_read() {
  static const auto read = suite_settings::read_settings(runner::environment_variable, kProduct);
  return read;
}

// Scenarios run only when the settings were good.
const suite_settings::Settings& settings() {
  return std::get<suite_settings::Settings>(settings_read());
}

// The product of this run, in the text its sandbox's settings record and as a path.
std::string_view product() {
  return settings().product;
}
const path& product_path() {
  return settings().product_path;
}

std::chrono::milliseconds limit(std::chrono::milliseconds unscaled) {
  return suite_settings::scaled(unscaled, settings().time_scale);
}

// After the run: how many coverage profiles the folder gained, on standard error; none is a
// note of the run, as the product was then not built for coverage.
std::function<void()> profile_count(const path& folder) {
  if (folder.empty()) return {};
  return [folder, before = suite_settings::count_profiles(folder)] {
    const std::size_t after = suite_settings::count_profiles(folder);
    const std::string where = base::path_text(folder);
    if (after > before) {
      runner::report_outside_entry(fmt::format(
          "coverage: {} written to {}", suite_settings::profiles_text(after - before), where));
    } else {
      runner::report_run_note(fmt::format(
          "coverage: no profile was written to {}: the product was not built for coverage "
          "(clang -fprofile-instr-generate)",
          where));
    }
  };
}

// Where the scenarios write: the folders the settings give, and where the sandbox homes are
// made.
std::vector<runner::WritablePlace> places_written() {
  std::vector<runner::WritablePlace> places = settings().places;
  places.push_back({fixtures::temporary_directory_source(), fixtures::temporary_directory()});
  return places;
}

// The settings as --help lists them: what each does and its default, and the product this
// run would judge when VREL_EXE names another; and for good settings, the facts every report
// states: the product judged and the time scale.
runner::SuiteSettings suite_settings_for_runner() {
  const auto* problem = std::get_if<std::string>(&settings_read());
  const bool product_given = problem == nullptr && product() != kProduct;
  return {
      .listed =
          {
              {fmt::format("{}=1", fixtures::kKeepSandboxVariable),
               "keep a failed scenario's sandbox home and name it (default: 0, deleted)"},
              {fmt::format("{}=PATH", suite_settings::kProductVariable),
               fmt::format("the product to run, an absolute path ({}default: {})",
                           product_given ? fmt::format("now: {}; ", product()) : "", kProduct)},
              {fmt::format("{}=F", suite_settings::kTimeScaleVariable),
               fmt::format("multiply the product runs' limits ({} s, {} s) by F > 0 (default: 1)",
                           kListenerLimit.count(), kDownloadLimit.count())},
              {fmt::format("{}=DIR", fixtures::kOutputDirectoryVariable),
               fmt::format("write a failed scenario's whole product outputs to DIR/SCENARIO, an "
                           "absolute path (default: {}, else none)",
                           fixtures::kUndeclaredOutputsVariable)},
              {fmt::format("{}=COMMAND", suite_settings::kWrapperVariable),
               "run the product under COMMAND, split into words as a shell would (e.g. 'valgrind "
               "-q "
               "--error-exitcode=99'); a slow one wants a time scale (default: none)"},
              {fmt::format("{}=ignore", suite_settings::kReportsVariable),
               "let sanitizer and Valgrind reports on the product's standard error pass "
               "(default: fail: they fail the scenario)"},
              {fmt::format("{}=fail", suite_settings::kLeaksVariable),
               fmt::format("fail a scenario whose product leaves a process running {} ms after "
                           "it exits (times the time scale), naming each (default: report: a "
                           "fact of its result)",
                           fixtures::LeakPolicy{}.timeout.count())},
              {fmt::format("{}=DIR", suite_settings::kCoverageVariable),
               fmt::format("write the product's coverage profiles to DIR, an absolute path, as "
                           "LLVM_PROFILE_FILE=DIR/SCENARIO-%p-%m.profraw (default: {}, else none)",
                           suite_settings::kBazelCoverageVariable)},
              {fmt::format("{}=1|0", suite_settings::kConfineVariable),
               "1: confine each product run (Landlock), or stop where the kernel cannot; 0: do "
               "not (default: confined where the kernel offers it)"},
              {fmt::format("{}=DIRS", suite_settings::kWritableVariable),
               fmt::format("absolute folders, separated by '{}', that a confined product run may "
                           "write besides its home, TMPDIR and 8 device paths (default: none)",
                           suite_settings::kWritableSeparator)},
              {fmt::format("{}=1", suite_settings::kNetworkVariable),
               "let a confined product run bind and connect TCP sockets (default: 0, refused)"},
          },
      .problem = problem == nullptr ? std::nullopt : std::optional<std::string>(*problem),
      .facts =
          problem != nullptr
              ? std::vector<runner::RunFact>{}
              : std::vector<runner::RunFact>{suite_settings::product_fact(product(),
                                                                          product_path()),
                                             suite_settings::time_scale_fact(settings().time_scale),
                                             suite_settings::confinement_fact(
                                                 settings().confinement)},
      .after_last_entry =
          problem != nullptr ? std::function<void()>{} : profile_count(settings().profile_folder),
      // Told on a terminal as the scenario runs: a product that hangs is seen before its limit.
      .running_long_after = problem != nullptr ? std::chrono::milliseconds(kRunningLongAfter)
                                               : limit(kRunningLongAfter),
      .writes_to = problem != nullptr ? std::vector<runner::WritablePlace>{} : places_written(),
  };
}

// ---- Checks ---------------------------------------------------------------------------
// The failure messages are part of the suite's contract and are kept word for word, the
// references to design notes (D10, SC5, D-E-01) and the odd wording included: whoever triages
// a failure searches for them, and the verdict table (unittest/suite/suite_verdicts_test.cpp)
// compares each one whole. Do not reword them.

template <typename... Args>
[[noreturn]] void fail(fmt::format_string<Args...> message, Args&&... args) {
  throw runner::Failure(fmt::format(message, std::forward<Args>(args)...));
}

template <typename... Args>
void require(bool holds, fmt::format_string<Args...> message, Args&&... args) {
  if (!holds) fail(message, std::forward<Args>(args)...);
}

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

template <typename... Args>
void require_contains(std::string_view text, std::string_view part,
                      fmt::format_string<Args...> message, Args&&... args) {
  require(contains(text, part), message, std::forward<Args>(args)...);
}

template <typename... Args>
void require_lacks(std::string_view text, std::string_view part,
                   fmt::format_string<Args...> message, Args&&... args) {
  require(!contains(text, part), message, std::forward<Args>(args)...);
}

// Where `part` first stands in `text`.
template <typename... Args>
std::size_t require_find(std::string_view text, std::string_view part,
                         fmt::format_string<Args...> message, Args&&... args) {
  const std::size_t at = text.find(part);
  require(at != std::string_view::npos, message, std::forward<Args>(args)...);
  return at;
}

template <typename... Args>
void require_exists(const path& file, fmt::format_string<Args...> message, Args&&... args) {
  require(fixtures::exists(file), message, std::forward<Args>(args)...);
}

// An exit-code check: an equality failure that also shows both codes.
template <typename... Args>
void require_exit_zero(std::optional<std::int32_t> code, fmt::format_string<Args...> message,
                       Args&&... args) {
  if (code == 0) return;
  throw runner::EqualityFailure(fmt::format(message, std::forward<Args>(args)...),
                                debug_exit_code(code), debug_exit_code(0));
}

// ---- Drops ----------------------------------------------------------------------------

// A signoff drop that is already stale when the listener starts: written, its modification
// time left as is, then a pause before the run.
void place_stale_signoff(const path& work, const std::string& agent, std::string_view body) {
  place_drop_file(drop_file_path(work, agent, kSignoff), body);
  std::this_thread::sleep_for(kStaleWait);
}

// ---- Product runs ---------------------------------------------------------------------

// COMMAND given ARGUMENTS, with AGENT in the agent's place.
ProductCommand given(ProductCommand command, std::span<const Argument> arguments,
                     std::string_view agent) {
  for (const Argument& argument : arguments) command.arguments({spelled(argument, agent)});
  return command;
}

// The listener, given kListener or, for a scenario that needs more, ARGUMENTS.
RunOutcome run_listener(const SandboxHome& home, const path& work, const std::string& agent,
                        std::span<const Argument> arguments = product_arguments::kListener) {
  return given(ProductCommand::for_home(home.path(), product_path()), arguments, agent)
      .working_directory(work)
      .time_limit(limit(kListenerLimit))
      .stop_grace(limit(kStopGrace))
      .whole_outputs_in(settings().output_directory)
      .instrumented(settings().instrumentation)
      .leaks(settings().leaks)
      .confined(settings().confinement.policy)
      .run("listener failed to spawn");
}

RunOutcome run_psyche_download(const SandboxHome& home, const path& work,
                               const std::string& agent) {
  return given(ProductCommand::for_home(home.path(), product_path()),
               product_arguments::kPsycheDownload, agent)
      .working_directory(work)
      .time_limit(limit(kDownloadLimit))
      .stop_grace(limit(kStopGrace))
      .whole_outputs_in(settings().output_directory)
      .instrumented(settings().instrumentation)
      .leaks(settings().leaks)
      .confined(settings().confinement.policy)
      .run("psyche-download failed to spawn");
}

// ---- Scenarios ------------------------------------------------------------------------
// Declaring a scenario is all it takes to add it: each declaration below is also its
// catalogue entry (tests/catalogue.h), which the catalogue at the end gathers and sorts.

// Declares a scenario function and, on the same line, its catalogue entry (scenarios are
// declared at the start of a line: column 1).
#define SCENARIO(name)                       \
  void name();                               \
  CATALOGUE_ENTRY(name, false, std::nullopt) \
  void name()

// An entry that is registered but ignored, with an empty body and the reason it is not run.
#define IGNORED_SCENARIO(name, reason) \
  void name() {}                       \
  CATALOGUE_ENTRY(name, true, reason)

SCENARIO(scan_emits_file_drop_event) {
  const auto home = SandboxHome::create(product());
  const auto agent = make_agent_id("scan1");
  const auto work = create_work_directory(home);
  place_drop_file(drop_file_path(work, agent, kCommune), "phase 30 scan-emit test body");

  const auto outcome = run_listener(home, work, agent, product_arguments::kPulsingListener);
  const auto code = outcome.exit_code();
  require_exit_zero(code,
                    "listener should exit 0 (PULSE_TRIGGER or signoff); got code={} stderr={}",
                    debug_exit_code(code), outcome.stderr_excerpt());

  const auto psyche = psyche_name(agent);
  const auto bodies = SpoolReader::undelivered_bodies(data_home(home.path()), psyche);
  require(any_file_drop_event(bodies, kCommune),
          "expected a file_drop kind=commune EVENT in {}'s spool; got {} bodies: {}", psyche,
          bodies.size(), debug_list(bodies));
}

IGNORED_SCENARIO(wrapper_consume_happy_path,
                 "HARNESS GAP: requires WrapperState test-double + stub claude bin; tuple contract "
                 "locked by Plan 02 file_drop_handler_tests (unit)");

IGNORED_SCENARIO(
    wrapper_retains_on_exit_nonzero,
    "HARNESS GAP: requires WrapperState test-double + stub claude bin; retain decision "
    "locked by Plan 02 unit tests");

SCENARIO(signoff_listener_exits_zero) {
  const auto home = SandboxHome::create(product());
  const auto agent = make_agent_id("sgnf");
  const auto work = create_work_directory(home);
  const auto drop = drop_file_path(work, agent, kSignoff);
  place_drop_file(drop, "phase 30 e2e signoff body");
  fixtures::set_modification_time(drop, std::chrono::system_clock::now() + kFreshShift);

  const auto outcome = run_listener(home, work, agent);
  const auto stderr_text = outcome.stderr_text();
  const auto code = outcome.exit_code();
  require_exit_zero(code, "signoff teardown MUST exit 0 (D10 + D12 + SC5); got code={} stderr={}",
                    debug_exit_code(code), outcome.stderr_excerpt());
  require_contains(stderr_text, "signoff dropped",
                   "expected 'signoff dropped' confirmation on stderr; got: {}",
                   outcome.stderr_excerpt());

  const auto psyche = psyche_name(agent);
  const auto bodies = SpoolReader::undelivered_bodies(data_home(home.path()), psyche);
  require(any_file_drop_event(bodies, kSignoff),
          "expected file_drop kind=signoff EVENT in {}'s spool; bodies={}", psyche,
          debug_list(bodies));
}

SCENARIO(psyche_download_appends_pending_commune) {
  const auto home = SandboxHome::create(product());
  const auto agent = make_agent_id("psdl");
  const auto work = create_work_directory(home);
  const auto drop = drop_file_path(work, agent, kCommune);
  constexpr std::string_view body = "delta content for SC6";
  place_drop_file(drop, body);

  const auto outcome = run_psyche_download(home, work, agent);
  const auto out = outcome.stdout_text();
  const auto code = outcome.exit_code();
  require_exit_zero(
      code,
      "psyche-download MUST exit 0 (Pending append makes payload Some); got code={} stdout={} "
      "stderr={}",
      debug_exit_code(code), outcome.stdout_excerpt(), outcome.stderr_excerpt());
  require_contains(out, kCommuneHeader,
                   "expected mtime-shaped Pending Commune header on stdout; got: {}",
                   outcome.stdout_excerpt());
  require_contains(out, body, "expected commune body on stdout; got: {}", outcome.stdout_excerpt());
  require_exists(drop,
                 "D-E-01: drop file must persist post-run (psyche-download is read-only); "
                 "expected at {}",
                 base::path_text(drop));

  const auto gav = data_home(home.path());
  const auto context = context_file_path(gav, agent);
  require_exists(
      context, "on-disk context file must be created at {}; GAV_HOME contents under {} = {}",
      base::path_text(context), base::path_text(gav), debug_list(fixtures::directory_listing(gav)));
  const auto text = fixtures::read_utf8_file(context);
  require_contains(text, kCommuneHeader, "on-disk context missing header; got: {}",
                   debug_text(text));
  require_contains(text, body, "on-disk context missing body; got: {}", debug_text(text));
}

SCENARIO(psyche_download_appends_both_pending_when_both_exist) {
  const auto home = SandboxHome::create(product());
  const auto agent = make_agent_id("psdl2");
  const auto work = create_work_directory(home);
  const auto commune_drop = drop_file_path(work, agent, kCommune);
  place_drop_file(commune_drop, "commune body one");
  const auto signoff_drop = drop_file_path(work, agent, kSignoff);
  place_drop_file(signoff_drop, "signoff body two");

  const auto outcome = run_psyche_download(home, work, agent);
  const auto out = outcome.stdout_text();
  require_exit_zero(outcome.exit_code(), "psyche-download exit 0; stdout={}",
                    outcome.stdout_excerpt());
  const auto commune_at = require_find(out, kCommuneHeader, "missing Pending Commune mtime header");
  const auto signoff_at = require_find(out, kSignoffHeader, "missing Pending Signoff mtime header");
  require(commune_at < signoff_at,
          "commune must precede signoff in append order (D11); commune@{} signoff@{} stdout={}",
          commune_at, signoff_at, outcome.stdout_excerpt());
  require_contains(out, "commune body one",
                   "assertion failed: stdout.contains(\"commune body one\")");
  require_contains(out, "signoff body two",
                   "assertion failed: stdout.contains(\"signoff body two\")");
  require_exists(commune_drop, "D-E-01: commune drop must persist: {}",
                 base::path_text(commune_drop));
  require_exists(signoff_drop, "D-E-01: signoff drop must persist: {}",
                 base::path_text(signoff_drop));

  const auto context = context_file_path(data_home(home.path()), agent);
  require_exists(context, "on-disk context file must be created: {}", base::path_text(context));
  const auto text = fixtures::read_utf8_file(context);
  const auto context_commune_at =
      require_find(text, kCommuneHeader, "on-disk context missing commune header");
  const auto context_signoff_at =
      require_find(text, kSignoffHeader, "on-disk context missing signoff header");
  require(context_commune_at < context_signoff_at, "on-disk commune must precede signoff: {}",
          debug_text(text));
  require_contains(text, "commune body one",
                   "assertion failed: ctx_body.contains(\"commune body one\")");
  require_contains(text, "signoff body two",
                   "assertion failed: ctx_body.contains(\"signoff body two\")");
}

IGNORED_SCENARIO(wrapper_kind_validation_rejects_rogue_kind,
                 "kind whitelist canonically covered by Plan 02 file_drop_handler_tests::H");

IGNORED_SCENARIO(wrapper_path_validation_rejects_non_claude_dir,
                 "path containment canonically covered by Plan 02 file_drop_handler_tests::G");

SCENARIO(stale_signoff_md_does_not_kill_fresh_live_start) {
  const auto home = SandboxHome::create(product());
  const auto agent = make_agent_id("stalesig");
  const auto work = create_work_directory(home);
  place_stale_signoff(work, agent, "gen42-stale-signoff-body-marker-XYZ");

  const auto outcome = run_listener(home, work, agent);
  const auto out = outcome.stdout_text();
  const auto err = outcome.stderr_text();
  require_lacks(err, "signoff dropped",
                "listener exited via normal-flow signoff teardown — init-stale discriminator did "
                "NOT suppress the soft-stop. stdout={} stderr={}",
                outcome.stdout_excerpt(), outcome.stderr_excerpt());
  require_lacks(out, "<vrel_pending_signoff",
                "stdout still emits the deprecated `<vrel_pending_signoff>` marker. stdout={}",
                outcome.stdout_excerpt());
}

SCENARIO(listener_emits_init_stale_signoff_status_for_stale_file) {
  const auto home = SandboxHome::create(product());
  const auto agent = make_agent_id("inistale");
  const auto work = create_work_directory(home);
  place_stale_signoff(work, agent, "stale body");

  const auto outcome = run_listener(home, work, agent);
  const auto err = outcome.stderr_text();
  const auto code = outcome.exit_code();
  const auto status = fmt::format("INIT-STALE-SIGNOFF:{}", agent);
  require_contains(err, status,
                   "stderr missing `{}` — listener init-stale discriminator did not fire. "
                   "code={} stdout={} stderr={}",
                   status, debug_exit_code(code), outcome.stdout_excerpt(),
                   outcome.stderr_excerpt());
  require_lacks(err, "signoff dropped",
                "both INIT-STALE-SIGNOFF and `signoff dropped` present — discriminator branches "
                "are not mutually exclusive. stderr={}",
                outcome.stderr_excerpt());
}

#undef IGNORED_SCENARIO
#undef SCENARIO

// ---- Catalogue ------------------------------------------------------------------------

// Every scenario declared above, in ascending byte order of the names.
constexpr auto kCatalogue = catalogue::sorted_by_name<__COUNTER__ - catalogue::kFirstSlot>(
    [](auto slot) { return entry(slot); });

constexpr bool names_ascend(std::span<const runner::Entry> entries) {
  return std::ranges::adjacent_find(entries, std::ranges::greater_equal{}, &runner::Entry::name) ==
         entries.end();
}
static_assert(names_ascend(kCatalogue), "each scenario needs a name of its own");

// What a failure's report ends with, by this run's settings; ARGV0 made absolute when it
// names a folder, so that it is found from anywhere.
std::function<std::string(std::string_view)> rerun_command(const char* argv0) {
  path suite = base::path_from_text(argv0 == nullptr ? "" : argv0);
  std::error_code error;
  if (suite.has_parent_path()) suite = std::filesystem::absolute(suite, error).lexically_normal();
  return [rerun = suite_settings::RerunSettings{
              .suite_path = base::path_text(error ? base::path_from_text(argv0) : suite),
              .product = product() != kProduct ? std::string(product()) : std::string(),
              .time_scale = settings().time_scale,
              .keep_home_hint = !fixtures::sandbox_kept_on_failure()}](std::string_view entry) {
    return suite_settings::rerun_command(rerun, entry);
  };
}

}  // namespace

int main(int argc, char** argv) {
  runner::SuiteSettings suite = suite_settings_for_runner();
  if (!suite.problem) {
    suite.rerun_command = rerun_command(argc > 0 ? argv[0] : nullptr);
    suite.at_entry_start = suite_settings::earlier_outputs_removal(settings().output_directory);
  }
  return runner::run_main(argc, argv, kCatalogue, std::move(suite));
}
