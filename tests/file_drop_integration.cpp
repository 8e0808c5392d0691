// The file-drop suite: each scenario builds a sandbox home, places drop files, runs the
// product once and judges it by what it left: exit code, output, files and spool rows.
// Four further entries are registered but ignored; their checks live in unit tests
// elsewhere, and their reasons say where.
#include <fmt/core.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "fixtures/agent_id.h"
#include "fixtures/drop_file.h"
#include "fixtures/files.h"
#include "fixtures/product_command.h"
#include "fixtures/render.h"
#include "fixtures/sandbox_home.h"
#include "fixtures/spool_reader.h"
#include "runner/entry.h"
#include "runner/failure.h"
#include "runner/run_main.h"

namespace {

using namespace std::chrono_literals;
using fixtures::any_file_drop_event;
using fixtures::create_work_directory;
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
using std::filesystem::path;

constexpr auto kListenerLimit = 15s;
constexpr auto kDownloadLimit = 10s;
// A drop written this long before the listener starts is stale to it.
constexpr auto kStaleWait = 50ms;
// How far a fresh signoff drop's modification time is moved past its writing.
constexpr auto kFreshShift = 60s;

constexpr std::string_view kCommuneHeader = "## Pending Commune (written ";
constexpr std::string_view kSignoffHeader = "## Pending Signoff (written ";

// ---- Checks ---------------------------------------------------------------------------

template <typename... Args>
[[noreturn]] void fail(fmt::format_string<Args...> message, Args&&... args) {
  throw runner::Failure(fmt::format(message, std::forward<Args>(args)...));
}

// An exit-code check: an equality failure that also shows both codes.
template <typename... Args>
void require_exit_zero(std::optional<std::int32_t> code, fmt::format_string<Args...> message,
                       Args&&... args) {
  if (code == 0) return;
  throw runner::EqualityFailure(fmt::format(message, std::forward<Args>(args)...),
                                debug_exit_code(code), debug_exit_code(0));
}

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// ---- Product layout -------------------------------------------------------------------

path data_home(const SandboxHome& home) {
  return home.path() / ".gav";
}

path context_file_path(const path& data_home, const std::string& agent) {
  return data_home / "psyches" / "tracked" / "agents" / agent / "live_context.md";
}

// ---- Drops ----------------------------------------------------------------------------

// A signoff drop that is already stale when the listener starts: written, its modification
// time left as is, then a pause before the run.
void place_stale_signoff(const path& work, const std::string& agent, std::string_view body) {
  place_drop_file(drop_file_path(work, agent, kSignoff), body);
  std::this_thread::sleep_for(kStaleWait);
}

// ---- Product runs ---------------------------------------------------------------------

ProductCommand listener_command(const SandboxHome& home, const path& work,
                                const std::string& agent) {
  auto command = ProductCommand::for_home(home.path());
  command.working_directory(work).arguments(
      {"poll", agent, "listen", "--setup", "--timeout", "800"});
  return command;
}

RunOutcome run_listener(const SandboxHome& home, const path& work, const std::string& agent) {
  return listener_command(home, work, agent)
      .time_limit(kListenerLimit)
      .run("listener failed to spawn");
}

RunOutcome run_psyche_download(const SandboxHome& home, const path& work,
                               const std::string& agent) {
  return ProductCommand::for_home(home.path())
      .working_directory(work)
      .arguments({"live", "psyche-download", agent})
      .time_limit(kDownloadLimit)
      .run("psyche-download failed to spawn");
}

// ---- Scenarios ------------------------------------------------------------------------

// A scenario function with its name and where it is declared, for the catalogue.
struct Declared {
  std::string_view name;
  runner::SourceLocation location;
  void (*run)();
};

// Declares a scenario function and, on the same line, its catalogue record `NAME_declared`
// (scenarios are declared at the start of a line: column 1).
#define SCENARIO(name)                                                         \
  void name();                                                                 \
  constexpr Declared name##_declared{#name, {__FILE__, __LINE__, 1}, &(name)}; \
  void name()

SCENARIO(scan_emits_file_drop_event) {
  const auto home = SandboxHome::create();
  const auto agent = make_agent_id("scan1");
  const auto work = create_work_directory(home);
  place_drop_file(drop_file_path(work, agent, kCommune), "phase 30 scan-emit test body");

  const auto outcome = listener_command(home, work, agent)
                           .arguments({"--pulse-interval", "3"})
                           .time_limit(kListenerLimit)
                           .run("listener failed to spawn");
  const auto stderr_text = outcome.stderr_text();
  const auto code = outcome.exit_code();
  require_exit_zero(code,
                    "listener should exit 0 (PULSE_TRIGGER or signoff); got code={} stderr={}",
                    debug_exit_code(code), stderr_text);

  const auto psyche = psyche_name(agent);
  const auto bodies = SpoolReader::undelivered_bodies(data_home(home), psyche);
  if (!any_file_drop_event(bodies, kCommune)) {
    fail("expected a file_drop kind=commune EVENT in {}'s spool; got {} bodies: {}", psyche,
         bodies.size(), debug_list(bodies));
  }
}

SCENARIO(wrapper_consume_happy_path) {}

SCENARIO(wrapper_retains_on_exit_nonzero) {}

SCENARIO(signoff_listener_exits_zero) {
  const auto home = SandboxHome::create();
  const auto agent = make_agent_id("sgnf");
  const auto work = create_work_directory(home);
  const auto drop = drop_file_path(work, agent, kSignoff);
  place_drop_file(drop, "phase 30 e2e signoff body");
  fixtures::set_modification_time(drop, std::chrono::system_clock::now() + kFreshShift);

  const auto outcome = run_listener(home, work, agent);
  const auto stderr_text = outcome.stderr_text();
  const auto code = outcome.exit_code();
  require_exit_zero(code, "signoff teardown MUST exit 0 (D10 + D12 + SC5); got code={} stderr={}",
                    debug_exit_code(code), stderr_text);
  if (!contains(stderr_text, "signoff dropped")) {
    fail("expected 'signoff dropped' confirmation on stderr; got: {}", stderr_text);
  }

  const auto psyche = psyche_name(agent);
  const auto bodies = SpoolReader::undelivered_bodies(data_home(home), psyche);
  if (!any_file_drop_event(bodies, kSignoff)) {
    fail("expected file_drop kind=signoff EVENT in {}'s spool; bodies={}", psyche,
         debug_list(bodies));
  }
}

SCENARIO(psyche_download_appends_pending_commune) {
  const auto home = SandboxHome::create();
  const auto agent = make_agent_id("psdl");
  const auto work = create_work_directory(home);
  const auto drop = drop_file_path(work, agent, kCommune);
  constexpr std::string_view body = "delta content for SC6";
  place_drop_file(drop, body);

  const auto outcome = run_psyche_download(home, work, agent);
  const auto out = outcome.stdout_text();
  const auto err = outcome.stderr_text();
  const auto code = outcome.exit_code();
  require_exit_zero(
      code,
      "psyche-download MUST exit 0 (Pending append makes payload Some); got code={} stdout={} "
      "stderr={}",
      debug_exit_code(code), out, err);
  if (!contains(out, kCommuneHeader)) {
    fail("expected mtime-shaped Pending Commune header on stdout; got: {}", out);
  }
  if (!contains(out, body)) fail("expected commune body on stdout; got: {}", out);
  if (!fixtures::exists(drop)) {
    fail("D-E-01: drop file must persist post-run (psyche-download is read-only); expected at {}",
         drop.string());
  }

  const auto gav = data_home(home);
  const auto context = context_file_path(gav, agent);
  if (!fixtures::exists(context)) {
    fail("on-disk context file must be created at {}; GAV_HOME contents under {} = {}",
         context.string(), gav.string(), debug_list(fixtures::directory_listing(gav)));
  }
  const auto text = fixtures::read_utf8_file(context);
  if (!contains(text, kCommuneHeader)) {
    fail("on-disk context missing header; got: {}", debug_text(text));
  }
  if (!contains(text, body)) fail("on-disk context missing body; got: {}", debug_text(text));
}

SCENARIO(psyche_download_appends_both_pending_when_both_exist) {
  const auto home = SandboxHome::create();
  const auto agent = make_agent_id("psdl2");
  const auto work = create_work_directory(home);
  const auto commune_drop = drop_file_path(work, agent, kCommune);
  place_drop_file(commune_drop, "commune body one");
  const auto signoff_drop = drop_file_path(work, agent, kSignoff);
  place_drop_file(signoff_drop, "signoff body two");

  const auto outcome = run_psyche_download(home, work, agent);
  const auto out = outcome.stdout_text();
  require_exit_zero(outcome.exit_code(), "psyche-download exit 0; stdout={}", out);
  const auto commune_at = out.find(kCommuneHeader);
  if (commune_at == std::string::npos) fail("missing Pending Commune mtime header");
  const auto signoff_at = out.find(kSignoffHeader);
  if (signoff_at == std::string::npos) fail("missing Pending Signoff mtime header");
  if (commune_at >= signoff_at) {
    fail("commune must precede signoff in append order (D11); commune@{} signoff@{} stdout={}",
         commune_at, signoff_at, out);
  }
  if (!contains(out, "commune body one")) {
    fail("assertion failed: stdout.contains(\"commune body one\")");
  }
  if (!contains(out, "signoff body two")) {
    fail("assertion failed: stdout.contains(\"signoff body two\")");
  }
  if (!fixtures::exists(commune_drop)) {
    fail("D-E-01: commune drop must persist: {}", commune_drop.string());
  }
  if (!fixtures::exists(signoff_drop)) {
    fail("D-E-01: signoff drop must persist: {}", signoff_drop.string());
  }

  const auto context = context_file_path(data_home(home), agent);
  if (!fixtures::exists(context)) {
    fail("on-disk context file must be created: {}", context.string());
  }
  const auto text = fixtures::read_utf8_file(context);
  const auto context_commune_at = text.find(kCommuneHeader);
  if (context_commune_at == std::string::npos) fail("on-disk context missing commune header");
  const auto context_signoff_at = text.find(kSignoffHeader);
  if (context_signoff_at == std::string::npos) fail("on-disk context missing signoff header");
  if (context_commune_at >= context_signoff_at) {
    fail("on-disk commune must precede signoff: {}", debug_text(text));
  }
  if (!contains(text, "commune body one")) {
    fail("assertion failed: ctx_body.contains(\"commune body one\")");
  }
  if (!contains(text, "signoff body two")) {
    fail("assertion failed: ctx_body.contains(\"signoff body two\")");
  }
}

SCENARIO(wrapper_kind_validation_rejects_rogue_kind) {}

SCENARIO(wrapper_path_validation_rejects_non_claude_dir) {}

SCENARIO(stale_signoff_md_does_not_kill_fresh_live_start) {
  const auto home = SandboxHome::create();
  const auto agent = make_agent_id("stalesig");
  const auto work = create_work_directory(home);
  place_stale_signoff(work, agent, "gen42-stale-signoff-body-marker-XYZ");

  const auto outcome = run_listener(home, work, agent);
  const auto out = outcome.stdout_text();
  const auto err = outcome.stderr_text();
  if (contains(err, "signoff dropped")) {
    fail(
        "listener exited via normal-flow signoff teardown — init-stale discriminator did NOT "
        "suppress the soft-stop. stdout={} stderr={}",
        out, err);
  }
  if (contains(out, "<vrel_pending_signoff")) {
    fail("stdout still emits the deprecated `<vrel_pending_signoff>` marker. stdout={}", out);
  }
}

SCENARIO(listener_emits_init_stale_signoff_status_for_stale_file) {
  const auto home = SandboxHome::create();
  const auto agent = make_agent_id("inistale");
  const auto work = create_work_directory(home);
  place_stale_signoff(work, agent, "stale body");

  const auto outcome = run_listener(home, work, agent);
  const auto out = outcome.stdout_text();
  const auto err = outcome.stderr_text();
  const auto code = outcome.exit_code();
  const auto status = fmt::format("INIT-STALE-SIGNOFF:{}", agent);
  if (!contains(err, status)) {
    fail(
        "stderr missing `{}` — listener init-stale discriminator did not fire. code={} stdout={} "
        "stderr={}",
        status, debug_exit_code(code), out, err);
  }
  if (contains(err, "signoff dropped")) {
    fail(
        "both INIT-STALE-SIGNOFF and `signoff dropped` present — discriminator branches are not "
        "mutually exclusive. stderr={}",
        err);
  }
}

#undef SCENARIO

// ---- Catalogue ------------------------------------------------------------------------

constexpr runner::Entry runs(const Declared& scenario) {
  return {.name = scenario.name, .location = scenario.location, .run = scenario.run};
}

constexpr runner::Entry ignored(const Declared& scenario, std::string_view reason) {
  return {.name = scenario.name,
          .ignored = true,
          .ignore_reason = reason,
          .location = scenario.location,
          .run = scenario.run};
}

// In ascending byte order of the names, the order the runner reports them in.
constexpr std::array kCatalogue{
    runs(listener_emits_init_stale_signoff_status_for_stale_file_declared),
    runs(psyche_download_appends_both_pending_when_both_exist_declared),
    runs(psyche_download_appends_pending_commune_declared),
    runs(scan_emits_file_drop_event_declared),
    runs(signoff_listener_exits_zero_declared),
    runs(stale_signoff_md_does_not_kill_fresh_live_start_declared),
    ignored(wrapper_consume_happy_path_declared,
            "HARNESS GAP: requires WrapperState test-double + stub claude bin; tuple contract "
            "locked by Plan 02 file_drop_handler_tests (unit)"),
    ignored(wrapper_kind_validation_rejects_rogue_kind_declared,
            "kind whitelist canonically covered by Plan 02 file_drop_handler_tests::H"),
    ignored(wrapper_path_validation_rejects_non_claude_dir_declared,
            "path containment canonically covered by Plan 02 file_drop_handler_tests::G"),
    ignored(wrapper_retains_on_exit_nonzero_declared,
            "HARNESS GAP: requires WrapperState test-double + stub claude bin; retain decision "
            "locked by Plan 02 unit tests"),
};

}  // namespace

int main(int argc, char** argv) {
  return runner::run_main(argc, argv, kCatalogue);
}
