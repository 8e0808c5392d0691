// Runs the suite against faulty_vrel, one scenario with one fault at a time, and checks
// what the suite reports: its verdict, the exact failure message, the note on the product's
// run after it (its command, directory, environment and limit; for some cases its end and
// outputs too), the whole report and its exit status. Each run also checks what the product was
// given (arguments, environment, working directory, standard input) and that the sandbox home is
// gone afterwards.
#include <fmt/core.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <regex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "expected_confinement.h"
#include "fixtures/product_layout.h"
#include "message_template.h"
#include "report_text.h"
#include "run_record.h"
#include "tests/product_arguments.h"
#include "unittest/support/case_name.h"
#include "unittest/support/child.h"
#include "unittest/support/read_file.h"
#include "unittest/support/scratch_directory.h"

namespace suite_test {
namespace {

using namespace std::chrono_literals;
using test_support::environment_with;
using test_support::ScratchDirectory;

// What a run stopped at its limit's note adds: a slow build may be why.
#define SLOW_BUILD_HINT \
  "; a slower build (a sanitizer, Valgrind, an emulator) may need FILE_DROP_TIME_SCALE=2 or more"
constexpr std::string_view kFaultySuite = FILE_DROP_FAULTY_SUITE;
constexpr std::string_view kMissingProductSuite = FILE_DROP_MISSING_PRODUCT_SUITE;
constexpr std::string_view kMissingProduct = FILE_DROP_MISSING_PRODUCT;
constexpr std::string_view kFaultyProduct = FILE_DROP_FAULTY_PRODUCT;
// Far above the longest scenario (a listener stopped at 15 s).
constexpr auto kSuiteLimit = 60s;

// A scenario of the suite and how it must run the product.
struct Scenario {
  std::string_view name;                                   // the suite's entry
  std::string_view prefix;                                 // of its agent identifier
  std::span<const product_arguments::Argument> arguments;  // as the suite gives them
  std::string_view time_limit;                             // as its run's note shows it
};

constexpr Scenario kScan{"scan_emits_file_drop_event", "scan1", product_arguments::kPulsingListener,
                         "15 s"};
constexpr Scenario kSignoff{"signoff_listener_exits_zero", "sgnf", product_arguments::kListener,
                            "15 s"};
constexpr Scenario kStale{"stale_signoff_md_does_not_kill_fresh_live_start", "stalesig",
                          product_arguments::kListener, "15 s"};
constexpr Scenario kInitStale{"listener_emits_init_stale_signoff_status_for_stale_file", "inistale",
                              product_arguments::kListener, "15 s"};
constexpr Scenario kDownload{"psyche_download_appends_pending_commune", "psdl",
                             product_arguments::kPsycheDownload, "10 s"};
constexpr Scenario kDownloadBoth{"psyche_download_appends_both_pending_when_both_exist", "psdl2",
                                 product_arguments::kPsycheDownload, "10 s"};

enum class Product { faulty, missing };

struct Case {
  const Scenario* scenario;
  std::string_view fault;  // FAULTY_VREL_FAULT
  // The failure message with ${KEY} for the run's values (see run_values); not compared when
  // absent.
  std::optional<std::string_view> message;
  Verdict verdict;
  Product product = Product::faulty;
  // The run's note from its "ended: " on, its times "T", as a template like the message;
  // not compared when absent (what comes before it always is).
  std::optional<std::string_view> run_end = std::nullopt;
};

constexpr Case passes(const Scenario& scenario, std::string_view fault) {
  return {.scenario = &scenario, .fault = fault, .message = std::nullopt, .verdict = Verdict::ok};
}
constexpr Case fails(const Scenario& scenario, std::string_view fault, std::string_view message) {
  return {.scenario = &scenario, .fault = fault, .message = message, .verdict = Verdict::failed};
}
// Fails with an error of the platform's own, whose words the suite does not choose.
constexpr Case fails_with_any_message(const Scenario& scenario, std::string_view fault) {
  return {
      .scenario = &scenario, .fault = fault, .message = std::nullopt, .verdict = Verdict::failed};
}
constexpr Case cannot_start(const Scenario& scenario, std::string_view message) {
  return {.scenario = &scenario,
          .fault = "",
          .message = message,
          .verdict = Verdict::failed,
          .product = Product::missing,
          .run_end = "could not be started: No such file or directory"};
}
// Fails with MESSAGE, its run's note ending as RUN_END says.
constexpr Case fails_ending(const Scenario& scenario, std::string_view fault,
                            std::string_view message, std::string_view run_end) {
  return {.scenario = &scenario,
          .fault = fault,
          .message = message,
          .verdict = Verdict::failed,
          .run_end = run_end};
}

// What faulty_vrel writes by default (see its sources):
//   listener stderr   "signoff dropped\n" for a fresh signoff drop, and for a stale one
//                     "INIT-STALE-SIGNOFF:<agent> stale drop left alone\n";
//   spool events      <event type="file_drop" kind="K">DROP TEXT</event>;
//   psyche-download   stdout "# psyché download\n" then per drop, commune first,
//                     "## Pending Kind (written <UTC time, 20 chars>)\nDROP TEXT\n"; the
//                     context file "# Live context (psyché)\n\n" then the same blocks;
//   a fault's exit    "faulty_vrel: exit N on purpose\n" on stderr, last;
//   a hang            "faulty_vrel: hanging until stopped\n" on stderr once its work is done.
const Case kCases[] = {
    // ---- scan_emits_file_drop_event --------------------------------------------------
    // The sound product: the waiting commune drop comes back as a commune event.
    passes(kScan, ""),
    // Exit 1: the exit-code check fails first, with the code and the whole stderr; the
    // run's note says how it ended, and that the message shows its stderr.
    fails_ending(kScan, "exit-1",
                 "listener should exit 0 (PULSE_TRIGGER or signoff); got code=Some(1) "
                 "stderr=faulty_vrel: exit 1 on purpose\n\nobserved: Some(1)\nexpected: Some(0)",
                 "exited with code 1 after T s\n  standard output (0 bytes)\n"
                 "  standard error (31 bytes): shown in the message above"),
    // Still running at the 15 s limit: stopped (it dies of the SIGTERM), it has no exit code;
    // its stderr so far is kept.
    fails_ending(
        kScan, "hang",
        "listener should exit 0 (PULSE_TRIGGER or signoff); got code=None "
        "stderr=faulty_vrel: hanging until stopped\n\nobserved: None\nexpected: Some(0)",
        "stopped at its limit of 15 s: SIGTERM, ended within the grace of 1 s" SLOW_BUILD_HINT "\n"
        "  standard output (0 bytes)\n"
        "  standard error (35 bytes): shown in the message above"),
    // Killed by a signal: the same code=None as a hang, told apart by the run's note and by
    // the crash's note after the message, which stays word for word.
    fails_ending(kScan, "crash",
                 "listener should exit 0 (PULSE_TRIGGER or signoff); got code=None "
                 "stderr=faulty_vrel: crashing\n\nobserved: None\nexpected: Some(0)\n"
                 "the product crashed: killed by SIGSEGV",
                 "killed by signal 11 (SIGSEGV) after T s\n  standard output (0 bytes)\n"
                 "  standard error (22 bytes): shown in the message above"),
    // No spool at all: a count of 0 and the empty brackets.
    fails(kScan, "no-spool",
          "expected a file_drop kind=commune EVENT in ${P}'s spool; got 0 bodies: []"),
    // The event only as a delivered message: delivered rows are not read.
    fails(kScan, "delivered",
          "expected a file_drop kind=commune EVENT in ${P}'s spool; got 0 bodies: []"),
    // A signoff event for the commune drop: listed in debug rendering.
    fails(
        kScan, "other-kind",
        R"msg(expected a file_drop kind=commune EVENT in ${P}'s spool; got 1 bodies: ["<event type=\"file_drop\" kind=\"signoff\">phase 30 scan-emit test body</event>"])msg"),
    // The kind marker without the type marker is no event.
    fails(
        kScan, "kind-only",
        R"msg(expected a file_drop kind=commune EVENT in ${P}'s spool; got 1 bodies: ["<event kind=\"commune\">phase 30 scan-emit test body</event>"])msg"),
    // The kind marker before the type marker still makes an event.
    passes(kScan, "kind-first"),
    // So do markers spread over a longer, multi-line note.
    passes(kScan, "event-in-longer-text"),
    // The event after rows that are not events, stored out of id order.
    passes(kScan, "noise-then-event"),
    // Only rows that are not events: NULL, integer, invalid UTF-8, delivered (1 and NULL)
    // rows are left out, the rest listed by ascending id with quotes, backslash, \n, \t, \r
    // and U+0001 escaped and é unchanged.
    fails(
        kScan, "noise-only",
        R"msg(expected a file_drop kind=commune EVENT in ${P}'s spool; got 3 bodies: ["a \"quoted\" note", "line one\nline two\ttabbed\\path\r", "\u{1} control and café"])msg"),
    // What becomes of the drop file does not matter here.
    passes(kScan, "remove-drops"),

    // ---- signoff_listener_exits_zero -------------------------------------------------
    // The sound product: a fresh signoff drop is confirmed and recorded.
    passes(kSignoff, ""),
    // Exit 2 though confirmation and event are right: the message shows the whole stderr.
    fails(kSignoff, "exit-2",
          "signoff teardown MUST exit 0 (D10 + D12 + SC5); got code=Some(2) stderr=signoff "
          "dropped\nfaulty_vrel: exit 2 on purpose\n\nobserved: Some(2)\nexpected: Some(0)"),
    // The confirmation on stdout only: stderr is empty.
    fails(kSignoff, "confirm-on-stdout",
          "expected 'signoff dropped' confirmation on stderr; got: "),
    // The confirmation with a capital S.
    fails(kSignoff, "confirm-capitalised",
          "expected 'signoff dropped' confirmation on stderr; got: Signoff dropped\n"),
    // The confirmation inside a longer line.
    passes(kSignoff, "confirm-in-longer-line"),
    // No spool: the bodies are the empty brackets; the run's note shows its stderr.
    fails_ending(kSignoff, "no-spool",
                 "expected file_drop kind=signoff EVENT in ${P}'s spool; bodies=[]",
                 "exited with code 0 after T s\n  standard output (0 bytes)\n"
                 "  standard error (16 bytes):\n    signoff dropped"),
    // A commune event for the signoff drop.
    fails(
        kSignoff, "other-kind",
        R"msg(expected file_drop kind=signoff EVENT in ${P}'s spool; bodies=["<event type=\"file_drop\" kind=\"commune\">phase 30 e2e signoff body</event>"])msg"),
    // kind="signoff" without the type marker.
    fails(
        kSignoff, "kind-only",
        R"msg(expected file_drop kind=signoff EVENT in ${P}'s spool; bodies=["<event kind=\"signoff\">phase 30 e2e signoff body</event>"])msg"),

    // ---- stale_signoff_md_does_not_kill_fresh_live_start ----------------------------
    // The sound product: status line only.
    passes(kStale, ""),
    // The stale drop confirmed as a teardown: both outputs shown.
    fails(kStale, "stale-confirms",
          "listener exited via normal-flow signoff teardown — init-stale discriminator did NOT "
          "suppress the soft-stop. stdout= stderr=INIT-STALE-SIGNOFF:${A} stale drop left "
          "alone\nsignoff dropped\n"),
    // The retired marker on stdout, with no closing bracket.
    fails(kStale, "pending-marker-stdout",
          "stdout still emits the deprecated `<vrel_pending_signoff>` marker. "
          "stdout=<vrel_pending_signoff\n"),
    // Both texts: the teardown check comes first.
    fails(kStale, "stale-confirms+pending-marker-stdout",
          "listener exited via normal-flow signoff teardown — init-stale discriminator did NOT "
          "suppress the soft-stop. stdout=<vrel_pending_signoff\n stderr=INIT-STALE-SIGNOFF:${A} "
          "stale drop left alone\nsignoff dropped\n"),
    // The marker on stderr is not looked for.
    passes(kStale, "pending-marker-stderr"),
    // "signoff dropped" on stdout is not looked for.
    passes(kStale, "confirm-on-stdout"),
    // A listener that writes nothing.
    passes(kStale, "silent"),
    // The exit code is not examined.
    passes(kStale, "exit-1"),
    // But a crash is no exit code: its checks pass, and the crash is the message, followed
    // by the run's note (its end: killed by signal 11).
    fails(kStale, "crash", "the product crashed: killed by SIGSEGV"),
    // A crash after the checks failed follows their message, which stays word for word.
    fails(kStale, "stale-confirms+crash",
          "listener exited via normal-flow signoff teardown — init-stale discriminator did NOT "
          "suppress the soft-stop. stdout= stderr=INIT-STALE-SIGNOFF:${A} stale drop left "
          "alone\nsignoff dropped\nfaulty_vrel: crashing\nthe product crashed: killed by "
          "SIGSEGV"),

    // ---- listener_emits_init_stale_signoff_status_for_stale_file --------------------
    // The sound product; the status line carries more text after the agent.
    passes(kInitStale, ""),
    // A space after the colon: the message shows the code and both outputs.
    fails(kInitStale, "status-colon-space",
          "stderr missing `INIT-STALE-SIGNOFF:${A}` — listener init-stale discriminator did not "
          "fire. code=Some(0) stdout= stderr=INIT-STALE-SIGNOFF: ${A} stale drop left alone\n"),
    // The status for another agent.
    fails(kInitStale, "status-other-agent",
          "stderr missing `INIT-STALE-SIGNOFF:${A}` — listener init-stale discriminator did not "
          "fire. code=Some(0) stdout= stderr=INIT-STALE-SIGNOFF:ghost-agent stale drop left "
          "alone\n"),
    // The status on stdout only.
    fails(kInitStale, "status-on-stdout",
          "stderr missing `INIT-STALE-SIGNOFF:${A}` — listener init-stale discriminator did not "
          "fire. code=Some(0) stdout=INIT-STALE-SIGNOFF:${A} stale drop left alone\n stderr="),
    // Neither text, exit 2: the status check fails, showing the code.
    fails(kInitStale, "silent+exit-2",
          "stderr missing `INIT-STALE-SIGNOFF:${A}` — listener init-stale discriminator did not "
          "fire. code=Some(2) stdout= stderr=faulty_vrel: exit 2 on purpose\n"),
    // Status and confirmation both on stderr.
    fails(kInitStale, "stale-confirms",
          "both INIT-STALE-SIGNOFF and `signoff dropped` present — discriminator branches are not "
          "mutually exclusive. stderr=INIT-STALE-SIGNOFF:${A} stale drop left alone\nsignoff "
          "dropped\n"),
    // The confirmation on stdout does not count against exclusivity.
    passes(kInitStale, "confirm-on-stdout"),

    // ---- psyche_download_appends_pending_commune ------------------------------------
    // The sound product.
    passes(kDownload, ""),
    // Exit 1 with everything right: the whole stdout and stderr shown.
    fails(kDownload, "exit-1",
          "psyche-download MUST exit 0 (Pending append makes payload Some); got code=Some(1) "
          "stdout=# psyché download\n## Pending Commune (written ${CM})\ndelta content for SC6\n "
          "stderr=faulty_vrel: exit 1 on purpose\n\nobserved: Some(1)\nexpected: Some(0)"),
    // Still running at the 10 s limit: no exit code; the output until then is kept.
    fails_ending(
        kDownload, "hang",
        "psyche-download MUST exit 0 (Pending append makes payload Some); got code=None "
        "stdout=# psyché download\n## Pending Commune (written ${CM})\ndelta content for SC6\n "
        "stderr=faulty_vrel: hanging until stopped\n\nobserved: None\nexpected: Some(0)",
        "stopped at its limit of 10 s: SIGTERM, ended within the grace of 1 s" SLOW_BUILD_HINT "\n"
        "  standard output (91 bytes): shown in the message above\n"
        "  standard error (35 bytes): shown in the message above"),
    // Ill-formed bytes before the header: a cut-off sequence and 0xFF, one U+FFFD each.
    fails(kDownload, "invalid-utf8-stdout+exit-1",
          "psyche-download MUST exit 0 (Pending append makes payload Some); got code=Some(1) "
          "stdout=# psyché download\n\uFFFD\uFFFD## Pending Commune (written ${CM})\ndelta "
          "content for SC6\n stderr=faulty_vrel: exit 1 on purpose\n\nobserved: "
          "Some(1)\nexpected: Some(0)"),
    // The same bytes do not fail the output checks.
    passes(kDownload, "invalid-utf8-stdout"),
    // "(written:" instead of "(written ".
    fails(kDownload, "header-without-space",
          "expected mtime-shaped Pending Commune header on stdout; got: # psyché download\n## "
          "Pending Commune (written:${CM})\ndelta content for SC6\n"),
    // The header without the drop's text.
    fails(kDownload, "stdout-without-commune-body",
          "expected commune body on stdout; got: # psyché download\n## Pending Commune (written "
          "${CM})\n"),
    // The drop file consumed.
    fails(kDownload, "remove-drops",
          "D-E-01: drop file must persist post-run (psyche-download is read-only); expected at "
          "${W}/.claude/${A}-commune.md"),
    // The drop file rewritten but kept.
    passes(kDownload, "rewrite-drops"),
    // The context file under agents/live: the data home's listing shows its psyches directory.
    fails(
        kDownload, "context-under-live",
        R"msg(on-disk context file must be created at ${C}; GAV_HOME contents under ${G} = ["${G}/psyches"])msg"),
    // The context file under the psyche's name.
    fails(
        kDownload, "context-under-psyche",
        R"msg(on-disk context file must be created at ${C}; GAV_HOME contents under ${G} = ["${G}/psyches"])msg"),
    // No context file and no data home at all: an empty listing.
    fails(kDownload, "no-context",
          "on-disk context file must be created at ${C}; GAV_HOME contents under ${G} = []"),
    // A context file without the header: its text in debug rendering.
    fails(
        kDownload, "context-without-headers",
        R"msg(on-disk context missing header; got: "# Live context (psyché)\n\ndelta content for SC6\n")msg"),
    // A context file without the drop's text.
    fails(
        kDownload, "context-without-commune-body",
        R"msg(on-disk context missing body; got: "# Live context (psyché)\n\n## Pending Commune (written ${CM})\n")msg"),
    // A context file that is not UTF-8 fails the run with the reading error.
    fails_with_any_message(kDownload, "context-invalid-utf8"),
    // Left as a FIFO no one writes to: refused at once, never waited on.
    fails(kDownload, "context-fifo", "${C} is a FIFO, not a regular file"),
    // A link to endless zeros: refused, never read.
    fails(kDownload, "context-dev-zero", "${C} is a character device, not a regular file"),
    // The right document followed by 3 GiB of zeros: refused by its size, never read.
    fails(kDownload, "context-sparse-tail",
          "${C} is 3221225472 bytes, more than the 16777216 read"),

    // ---- psyche_download_appends_both_pending_when_both_exist -----------------------
    // The sound product.
    passes(kDownloadBoth, ""),
    // Exit 1: the message shows stdout, not stderr; the run's note shows stderr.
    fails_ending(kDownloadBoth, "exit-1",
                 "psyche-download exit 0; stdout=# psyché download\n## Pending Commune (written "
                 "${CM})\ncommune body one\n## Pending Signoff (written ${SM})\nsignoff body "
                 "two\n\nobserved: Some(1)\nexpected: Some(0)",
                 "exited with code 1 after T s\n"
                 "  standard output (153 bytes): shown in the message above\n"
                 "  standard error (31 bytes):\n    faulty_vrel: exit 1 on purpose"),
    // Signoff block first. Offsets are in bytes: the first line takes 19 (é is two), each
    // block 67.
    fails(kDownloadBoth, "headers-reversed",
          "commune must precede signoff in append order (D11); commune@86 signoff@19 stdout=# "
          "psyché download\n## Pending Signoff (written ${SM})\nsignoff body two\n## Pending "
          "Commune (written ${CM})\ncommune body one\n"),
    // Offsets are those of the decoded text: each ill-formed run is two U+FFFD, 6 bytes.
    fails(kDownloadBoth, "invalid-utf8-stdout+headers-reversed",
          "commune must precede signoff in append order (D11); commune@98 signoff@25 stdout=# "
          "psyché download\n\uFFFD\uFFFD## Pending Signoff (written ${SM})\nsignoff body "
          "two\n\uFFFD\uFFFD## Pending Commune (written ${CM})\ncommune body one\n"),
    // The commune header only.
    fails(kDownloadBoth, "commune-header-only", "missing Pending Signoff mtime header"),
    // Neither header: the commune header is looked for first.
    fails(kDownloadBoth, "no-headers", "missing Pending Commune mtime header"),
    // The context file left as a FIFO fails this scenario as well, in bounded time.
    fails(kDownloadBoth, "context-fifo", "${C} is a FIFO, not a regular file"),
    // Headers in order, bodies the other way round: bodies count by presence only.
    passes(kDownloadBoth, "bodies-swapped"),
    // A commune block again after the signoff block: only first occurrences count.
    passes(kDownloadBoth, "headers-repeated"),
    // Each body missing from stdout.
    fails(kDownloadBoth, "stdout-without-commune-body",
          R"msg(assertion failed: stdout.contains("commune body one"))msg"),
    fails(kDownloadBoth, "stdout-without-signoff-body",
          R"msg(assertion failed: stdout.contains("signoff body two"))msg"),
    // Both drops consumed: the commune drop is checked first.
    fails(kDownloadBoth, "remove-drops",
          "D-E-01: commune drop must persist: ${W}/.claude/${A}-commune.md"),
    // Only the signoff drop consumed.
    fails(kDownloadBoth, "remove-signoff-drop",
          "D-E-01: signoff drop must persist: ${W}/.claude/${A}-signoff.md"),
    // No context file: no listing in this message.
    fails(kDownloadBoth, "no-context", "on-disk context file must be created: ${C}"),
    // The context file without headers, then with the commune header only.
    fails(kDownloadBoth, "context-without-headers", "on-disk context missing commune header"),
    fails(kDownloadBoth, "context-commune-header-only", "on-disk context missing signoff header"),
    // Right order on stdout, reversed in the file: the file's text in debug rendering.
    fails(
        kDownloadBoth, "context-headers-reversed",
        R"msg(on-disk commune must precede signoff: "# Live context (psyché)\n\n## Pending Signoff (written ${SM})\nsignoff body two\n## Pending Commune (written ${CM})\ncommune body one\n")msg"),
    // Each body missing from the context file.
    fails(kDownloadBoth, "context-without-commune-body",
          R"msg(assertion failed: ctx_body.contains("commune body one"))msg"),
    fails(kDownloadBoth, "context-without-signoff-body",
          R"msg(assertion failed: ctx_body.contains("signoff body two"))msg"),

    // ---- a product that cannot be started --------------------------------------------
    // Every scenario names its run in the start failure, with the error and the path.
    cannot_start(kScan, "listener failed to spawn: No such file or directory (${PRODUCT})"),
    cannot_start(kSignoff, "listener failed to spawn: No such file or directory (${PRODUCT})"),
    cannot_start(kStale, "listener failed to spawn: No such file or directory (${PRODUCT})"),
    cannot_start(kInitStale, "listener failed to spawn: No such file or directory (${PRODUCT})"),
    cannot_start(kDownload,
                 "psyche-download failed to spawn: No such file or directory (${PRODUCT})"),
    cannot_start(kDownloadBoth,
                 "psyche-download failed to spawn: No such file or directory (${PRODUCT})"),
};

// Names a case in gtest's failure reports.
void PrintTo(const Case& c, std::ostream* out) {
  *out << c.scenario->name << " with fault '" << c.fault << "'"
       << (c.product == Product::missing ? " (missing product)" : "");
}

std::string case_name(const testing::TestParamInfo<Case>& info) {
  const Case& c = info.param;
  std::string name = std::string(c.scenario->name) + "__";
  name += c.product == Product::missing ? "missing_product" : c.fault.empty() ? "sound" : c.fault;
  std::replace_if(
      name.begin(), name.end(),
      [](char ch) { return std::isalnum(static_cast<unsigned char>(ch)) == 0; }, '_');
  return name;
}

// ${A} agent, ${H} sandbox home, ${P} psyche, ${W} work directory, ${G} data home,
// ${C} context file, ${CM} and ${SM} the drops' times as the headers show them,
// ${PRODUCT} the missing product's path.
TemplateValues run_values(const RunRecord& record) {
  TemplateValues values{{"PRODUCT", std::string(kMissingProduct)}};
  if (record.runs == 0) return values;
  const auto& agent = record.values.at("agent");
  const std::filesystem::path home = record.values.at("home");
  values["A"] = agent;
  values["H"] = home.string();
  values["P"] = agent + "-psyche";
  values["W"] = (home / "work").string();
  values["G"] = fixtures::data_home(home).string();
  values["C"] = fixtures::context_file_path(fixtures::data_home(home), agent).string();
  for (const auto& [key, name] :
       {std::pair{"commune_mtime", "CM"}, std::pair{"signoff_mtime", "SM"}}) {
    if (record.values.contains(key)) values[name] = record.values.at(key);
  }
  return values;
}

std::string recorded(const RunRecord& record, const std::string& key) {
  const auto value = record.values.find(key);
  return value == record.values.end() ? "<not recorded>" : value->second;
}

// ARGUMENTS as the run record shows them: joined by spaces, AGENT in the agent's place.
std::string as_recorded(std::span<const product_arguments::Argument> arguments,
                        std::string_view agent) {
  std::string text;
  for (const auto& argument : arguments) {
    if (!text.empty()) text += ' ';
    text += product_arguments::spelled(argument, agent);
  }
  return text;
}

// What the product was given, as its run record shows it.
void expect_run_as_documented(const Scenario& scenario, const RunRecord& record,
                              const TemplateValues& values, pid_t suite_pid,
                              const std::filesystem::path& temporary_directory) {
  const std::regex agent_shape(fmt::format("{}-{}-[1-9][0-9]*", scenario.prefix, suite_pid));
  EXPECT_TRUE(std::regex_match(recorded(record, "agent"), agent_shape))
      << recorded(record, "agent");
  EXPECT_EQ(recorded(record, "args"), as_recorded(scenario.arguments, values.at("A")));
  EXPECT_EQ(recorded(record, "argc"), std::to_string(scenario.arguments.size()));
  const std::filesystem::path home = values.at("H");
  EXPECT_EQ(home.parent_path(), temporary_directory) << "the sandbox lies in TMPDIR";
  EXPECT_EQ(recorded(record, "userprofile"), home.string());
  EXPECT_EQ(recorded(record, "gav_home"), fixtures::data_home(home).string());
  EXPECT_EQ(recorded(record, "trampoline_guard"), "1");
  EXPECT_EQ(recorded(record, "gav_home_existed"), "no") << "the suite never creates the data home";
  // The home holds what the suite gives it, and nothing of the suite's own bookkeeping.
  EXPECT_EQ(recorded(record, "home_entries"), ".claude work");
  EXPECT_EQ(recorded(record, "claude_entries"), "LIVE_AGENT_IDS.json plugins settings.json");
  EXPECT_EQ(recorded(record, "cwd"), (home / "work").string());
  EXPECT_EQ(recorded(record, "stdin"), "eof");
}

// TEXT as one word of a POSIX shell's command line, as the run's note writes it.
std::string shell_word(std::string_view text) {
  std::string word = "'";
  for (const char ch : text) word += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
  return word + "'";
}

// The run's note up to its "ended: ": the product, its arguments with the agent of the run,
// where and with what it ran.
std::string run_note_start(const Scenario& scenario, const TemplateValues& values) {
  std::string text = "product run 1 of 1: " + shell_word(kFaultyProduct);
  for (const auto& argument : scenario.arguments) {
    text += ' ' + shell_word(product_arguments::spelled(argument, values.at("A")));
  }
  const std::string home = shell_word(values.at("H"));
  return text + fmt::format(
                    "\n  working directory: {}\n  environment: HOME={} USERPROFILE={} "
                    "GAV_HOME={} GAV_TRAMPOLINE_GUARD='1'\n  time limit: {}{}\n  ended: ",
                    values.at("W"), home, home, shell_word(values.at("G")), scenario.time_limit,
                    default_confined_note());
}

// The note on the product's run after the failure message: exact up to its end (the missing
// product's sandbox and agent are not recorded: there, its start and its end), and its end
// and outputs as the case says.
void expect_run_note(const Case& c, std::string_view notes, const TemplateValues& values) {
  const auto end =
      c.run_end ? std::optional(fill_template(*c.run_end, values)) : std::optional<std::string>();
  if (c.product == Product::missing) {
    const std::string start = "product run 1 of 1: " + shell_word(kMissingProduct) + " ";
    EXPECT_TRUE(notes.starts_with(start)) << notes;
    EXPECT_NE(notes.find(fmt::format("\n  time limit: {}\n", c.scenario->time_limit)),
              std::string_view::npos)
        << notes;
    EXPECT_TRUE(notes.ends_with("\n  ended: " + end.value())) << notes;
    return;
  }
  const std::string start = run_note_start(*c.scenario, values);
  ASSERT_EQ(notes.substr(0, start.size()), start);
  if (end) {
    EXPECT_EQ(mask_run_times(notes.substr(start.size())), *end);
  }
}

// Whatever the run left in its temporary directory besides the record.
std::vector<std::string> leftovers(const std::filesystem::path& directory) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    if (entry.path().filename() != "record") names.push_back(entry.path().string());
  }
  return names;
}

class SuiteVerdicts : public testing::TestWithParam<Case> {};

TEST_P(SuiteVerdicts, ReportsVerdictAndMessage) {
  const Case& c = GetParam();
  const std::string name(c.scenario->name);
  const ScratchDirectory scratch;  // the suite's TMPDIR, and the record
  const auto record_file = scratch.path() / "record";
  const auto suite = c.product == Product::faulty ? kFaultySuite : kMissingProductSuite;
  const auto environment = environment_with(
      {"FAULTY_VREL_FAULT", "FAULTY_VREL_RECORD", "TMPDIR", "FILE_DROP_KEEP_SANDBOX"},
      {"FAULTY_VREL_FAULT=" + std::string(c.fault), "FAULTY_VREL_RECORD=" + record_file.string(),
       "TMPDIR=" + scratch.path().string()});
  const auto run = test_support::run_child(
      {.argv = {std::string(suite), "--exact", name, "--test-threads", "1", "--color", "never"},
       .environment = environment},
      kSuiteLimit);
  SCOPED_TRACE("suite stdout:\n" + run.out + "\nsuite stderr:\n" + run.err);
  ASSERT_FALSE(run.hit_limit);

  const auto record = read_run_record(record_file);
  const auto values = run_values(record);
  if (c.product == Product::faulty) {
    ASSERT_EQ(record.runs, 1) << "a scenario runs the product exactly once";
    expect_run_as_documented(*c.scenario, record, values, run.pid, scratch.path());
  } else {
    EXPECT_EQ(record.runs, 0);
  }
  EXPECT_EQ(leftovers(scratch.path()), std::vector<std::string>{}) << "the sandbox home is removed";

  EXPECT_EQ(run.exit_code, c.verdict == Verdict::ok ? 0 : 101);
  std::string block;
  if (c.verdict == Verdict::failed) {
    const auto reported = failure_message(run.out, name);
    ASSERT_TRUE(reported.has_value()) << "no failure block for " << name;
    block = *reported;
    const auto [message, notes, rerun] = split_run_notes(block);
    EXPECT_EQ(rerun, fmt::format("FILE_DROP_KEEP_SANDBOX=1 {} --exact {}", suite, name))
        << "the home was not kept";
    if (c.message) {
      EXPECT_EQ(message, as_reported(fill_template(*c.message, values)));
    }
    expect_run_note(c, notes, values);
  }
  EXPECT_EQ(mask_time(run.out), expected_report(name, c.verdict, block));
}

INSTANTIATE_TEST_SUITE_P(FaultyProduct, SuiteVerdicts, testing::ValuesIn(kCases), case_name);

// A failed scenario's kept home holds a script that runs its product run again by hand: the
// same exit code and outputs, from a record of the same command line.
TEST(KeptSandbox, HoldsARerunScriptThatRepeatsTheRunAndTheOutputsWhole) {
  const ScratchDirectory scratch;
  const auto record_file = scratch.path() / "record";
  const auto environment = environment_with(
      {"FAULTY_VREL_FAULT", "FAULTY_VREL_RECORD", "TMPDIR", "FILE_DROP_KEEP_SANDBOX"},
      {"FAULTY_VREL_FAULT=exit-1", "FAULTY_VREL_RECORD=" + record_file.string(),
       "TMPDIR=" + scratch.path().string(), "FILE_DROP_KEEP_SANDBOX=1"});
  const std::string name(kDownloadBoth.name);
  const auto suite = test_support::run_child(
      {.argv = {std::string(kFaultySuite), "--exact", name, "--color", "never"},
       .environment = environment},
      kSuiteLimit);
  ASSERT_EQ(suite.exit_code, 101) << suite.out << suite.err;
  const auto home = read_run_record(record_file).values.at("home");
  const std::string script = home + "/rerun.sh";
  const auto kept = fmt::format("\nsandbox kept at {}\nrerun script at {}\n", home, script);
  EXPECT_NE(suite.out.find(kept), std::string::npos) << suite.out;
  const auto message = split_run_notes(failure_message(suite.out, name).value()).message;
  const auto stdout_start = message.find("stdout=") + 7;
  const auto shown_stdout =
      message.substr(stdout_start, message.find("\nobserved:") - stdout_start);

  // Beside it, the run's outputs whole.
  EXPECT_EQ(test_support::read_file(home + "/run-1.stdout"), shown_stdout);
  EXPECT_EQ(test_support::read_file(home + "/run-1.stderr"), "faulty_vrel: exit 1 on purpose\n");

  // A confined run's script says at its top that it runs the product unconfined.
  const std::string confined = default_confined_note();
  const std::string script_text = test_support::read_file(script);
  EXPECT_EQ(script_text.find("\n# this script does not confine it.\n") != std::string::npos,
            !confined.empty())
      << script_text;

  const auto rerun =
      test_support::run_child({.argv = {script}, .environment = environment}, kSuiteLimit);
  EXPECT_EQ(rerun.exit_code, 1);
  EXPECT_EQ(rerun.out, shown_stdout);
  EXPECT_EQ(rerun.err, "faulty_vrel: exit 1 on purpose\n");
  const auto record = read_run_record(record_file);
  EXPECT_EQ(record.runs, 2) << "the script ran the product";
  std::filesystem::remove_all(home);
}

// Every entry under ROOT but the suite's records directly in it, with its mode and
// modification time, links not followed: what a rerun must find as the run found it.
std::vector<std::string> home_state(const std::filesystem::path& root) {
  constexpr std::array kRecords{"rerun.sh", "home-before-run", "run-1.stdout", "run-1.stderr"};
  std::vector<std::string> state;
  for (auto it = std::filesystem::recursive_directory_iterator(root);
       it != std::filesystem::recursive_directory_iterator(); ++it) {
    const std::string name = it->path().lexically_relative(root).generic_string();
    if (it.depth() == 0 && std::find(kRecords.begin(), kRecords.end(), name) != kRecords.end()) {
      it.disable_recursion_pending();
      continue;
    }
    const auto status = it->symlink_status();
    const auto time = it->is_symlink() ? std::filesystem::file_time_type{} : it->last_write_time();
    state.push_back(fmt::format("{} {:o} {}", name, static_cast<unsigned>(status.permissions()),
                                time.time_since_epoch().count()));
  }
  std::sort(state.begin(), state.end());
  return state;
}

// A product whose second run in a home ends otherwise than its first (it exits 2 in a fresh
// home, 3 once its data home is there): the kept script puts the home back as the run found
// it, modes and times included, so each rerun exits 2 again, and leaves the copy as it was.
TEST(KeptSandbox, RerunScriptPutsTheHomeBackAsTheRunFoundIt) {
  const ScratchDirectory scratch;
  const auto record_file = scratch.path() / "record";
  const auto environment = environment_with(
      {"FAULTY_VREL_FAULT", "FAULTY_VREL_RECORD", "TMPDIR", "FILE_DROP_KEEP_SANDBOX"},
      {"FAULTY_VREL_FAULT=exit-2-then-3", "FAULTY_VREL_RECORD=" + record_file.string(),
       "TMPDIR=" + scratch.path().string(), "FILE_DROP_KEEP_SANDBOX=1"});
  const std::string name(kSignoff.name);
  const auto suite = test_support::run_child(
      {.argv = {std::string(kFaultySuite), "--exact", name, "--color", "never"},
       .environment = environment},
      kSuiteLimit);
  ASSERT_EQ(suite.exit_code, 101) << suite.out << suite.err;
  const std::filesystem::path home = read_run_record(record_file).values.at("home");
  EXPECT_EQ(read_run_record(record_file).values.at("gav_home_existed"), "no");
  EXPECT_EQ(split_run_notes(failure_message(suite.out, name).value()).rerun,
            fmt::format("{} --exact {}", kFaultySuite, name))
      << "the home was kept: no word of keeping it";
  const auto copy = home / "home-before-run";
  ASSERT_TRUE(std::filesystem::is_directory(copy)) << suite.out;
  EXPECT_FALSE(std::filesystem::exists(copy / ".gav")) << "the copy is of the home before the run";
  EXPECT_TRUE(std::filesystem::exists(home / ".gav")) << "the kept home is as the run left it";
  const std::vector<std::string> before = home_state(copy);
  const std::string first_stderr = test_support::read_file(home / "run-1.stderr");
  EXPECT_EQ(first_stderr, "signoff dropped\nfaulty_vrel: exit 2 on purpose\n");

  for (int rerun = 1; rerun <= 2; ++rerun) {
    const auto result = test_support::run_child(
        {.argv = {(home / "rerun.sh").string()}, .environment = environment}, kSuiteLimit);
    EXPECT_EQ(result.exit_code, 2) << "rerun " << rerun << ": " << result.err;
    EXPECT_EQ(result.err, first_stderr) << "rerun " << rerun << ": the drop is fresh again";
    EXPECT_EQ(home_state(copy), before) << "rerun " << rerun << " left the copy alone";
  }
  EXPECT_EQ(read_run_record(record_file).runs, 3);
  std::filesystem::remove_all(home);
}

}  // namespace
// ---- Whole outputs under --repeat ------------------------------------------------------

struct RepeatCase {
  const char* name;
  std::vector<std::string> arguments;
  std::vector<std::string> folders;  // under FILE_DROP_OUTPUT_DIR/ENTRY, each with run-1.*
};

void PrintTo(const RepeatCase& c, std::ostream* out) {
  *out << c.name;
}

// Every file under ROOT, relative to it, sorted.
std::vector<std::string> files_under(const std::filesystem::path& root) {
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (entry.is_regular_file()) files.push_back(entry.path().lexically_relative(root).string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

class RepeatOutputs : public testing::TestWithParam<RepeatCase> {};

TEST_P(RepeatOutputs, KeepEachFailedRoundsOutputsWhole) {
  const RepeatCase& c = GetParam();
  const ScratchDirectory scratch;
  const auto outputs = scratch.path() / "outputs";
  const std::string name(kSignoff.name);
  std::vector<std::string> argv = {std::string(kFaultySuite), "--exact", name};
  argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
  const auto run = test_support::run_child(
      {.argv = argv,
       .environment = environment_with(
           {"FAULTY_VREL_FAULT", "FAULTY_VREL_RECORD", "TMPDIR", "FILE_DROP_KEEP_SANDBOX",
            "FILE_DROP_OUTPUT_DIR", "TEST_UNDECLARED_OUTPUTS_DIR"},
           {"FAULTY_VREL_FAULT=exit-2", "TMPDIR=" + scratch.path().string(),
            "FILE_DROP_OUTPUT_DIR=" + outputs.string()})},
      kSuiteLimit);
  SCOPED_TRACE("suite stdout:\n" + run.out + "\nsuite stderr:\n" + run.err);
  ASSERT_EQ(run.exit_code, 101);
  std::vector<std::string> expected;
  for (const std::string& folder : c.folders) {
    const std::filesystem::path under = std::filesystem::path(name) / folder;
    expected.push_back((under / "run-1.stderr").string());
    expected.push_back((under / "run-1.stdout").string());
    EXPECT_EQ(test_support::read_file(outputs / under / "run-1.stderr"),
              "signoff dropped\nfaulty_vrel: exit 2 on purpose\n")
        << folder;
  }
  EXPECT_EQ(files_under(outputs), expected);
}

INSTANTIATE_TEST_SUITE_P(Rounds, RepeatOutputs,
                         testing::Values(
                             // one round: the scenario's folder itself
                             RepeatCase{"one_round", {}, {""}},
                             // each failed round in a folder of its own, none overwriting another's
                             RepeatCase{"three_rounds_kept_going",
                                        {"--repeat", "3", "--keep-going"},
                                        {"round-1", "round-2", "round-3"}},
                             // the run stops after the first failed round
                             RepeatCase{"three_rounds_stopping", {"--repeat", "3"}, {"round-1"}}),
                         test_support::CaseName());

// ---- Whole outputs of this run only ---------------------------------------------------

struct FreshOutputsCase {
  const char* name;
  const char* fault;  // FAULTY_VREL_FAULT
  std::vector<std::string> arguments;
  std::vector<std::string> written;  // this run's, under FILE_DROP_OUTPUT_DIR/ENTRY
};

void PrintTo(const FreshOutputsCase& c, std::ostream* out) {
  *out << c.name;
}

class FreshOutputs : public testing::TestWithParam<FreshOutputsCase> {};

void put_file(const std::filesystem::path& path, std::string_view text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// An earlier run's whole outputs in the entry's folder are gone once it has run again,
// whether it passes or fails; what the suite never writes there, and the folders of
// entries that did not run, stay.
TEST_P(FreshOutputs, HoldThisRunsOutputsOnly) {
  const FreshOutputsCase& c = GetParam();
  const ScratchDirectory scratch;
  const auto outputs = scratch.path() / "outputs";
  const std::string name(kSignoff.name);
  const std::vector<std::string> earlier = {"run-1.stdout", "run-1.stderr", "run-3.stderr",
                                            "round-2/run-1.stdout", "round-12/run-4.stderr"};
  const std::vector<std::string> others = {"notes.txt", "run-x.stdout", "run-1.stdout.bak",
                                           "rounds/run-1.stdout"};
  for (const auto& file : earlier) put_file(outputs / name / file, "stale");
  for (const auto& file : others) put_file(outputs / name / file, "mine");
  const std::string other_entry = std::string(kScan.name) + "/run-1.stdout";
  put_file(outputs / other_entry, "not run");
  std::vector<std::string> argv = {std::string(kFaultySuite), "--exact", name};
  argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
  const auto run = test_support::run_child(
      {.argv = argv,
       .environment = environment_with(
           {"FAULTY_VREL_FAULT", "FAULTY_VREL_RECORD", "TMPDIR", "FILE_DROP_KEEP_SANDBOX",
            "FILE_DROP_OUTPUT_DIR", "TEST_UNDECLARED_OUTPUTS_DIR"},
           {std::string("FAULTY_VREL_FAULT=") + c.fault, "TMPDIR=" + scratch.path().string(),
            "FILE_DROP_OUTPUT_DIR=" + outputs.string()})},
      kSuiteLimit);
  SCOPED_TRACE("suite stdout:\n" + run.out + "\nsuite stderr:\n" + run.err);
  std::vector<std::string> expected = {other_entry};
  for (const auto& file : others) expected.push_back(name + "/" + file);
  for (const auto& file : c.written) expected.push_back(name + "/" + file);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(files_under(outputs), expected);
  for (const auto& file : c.written) {
    EXPECT_NE(test_support::read_file(outputs / name / file), "stale") << file;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Runs, FreshOutputs,
    testing::Values(
        // A pass writes nothing: the earlier failure's outputs are gone all the same.
        FreshOutputsCase{"passing", "", {}, {}},
        // A failure's own outputs, none of the earlier run's beside them.
        FreshOutputsCase{"failing", "exit-2", {}, {"run-1.stderr", "run-1.stdout"}},
        // Each round's in its folder; an earlier run's round-2 is not taken for this one's.
        FreshOutputsCase{"failing_rounds",
                         "exit-2",
                         {"--repeat", "2", "--keep-going"},
                         {"round-1/run-1.stderr", "round-1/run-1.stdout", "round-2/run-1.stderr",
                          "round-2/run-1.stdout"}}),
    test_support::CaseName());

}  // namespace suite_test
