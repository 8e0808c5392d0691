// What a test attaches to its report beyond its message: failure hooks (runner::at_failure),
// which add only when the entry fails, after the notes attached until then; and named texts
// and values, which a failed entry's report carries into the formats that have a place for
// them (JUnit's <system-out>/<system-err>, the JSON event's fields); and notices, shown
// whatever the verdict; and lines of the run's own that its reports keep.
#include <gtest/gtest.h>

#include <cmath>
#include <future>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "runner/datum.h"
#include "runner/execute_entry.h"
#include "runner/failure.h"
#include "runner/note.h"
#include "runner/report/report_outside_entry.h"
#include "unittest/runner/run_capture.h"
#include "unittest/support/case_name.h"
#include "unittest/support/scratch_directory.h"

namespace runner_test {
namespace {

using test_support::CaseName;
using test_support::PrintTo;  // found by argument lookup for this file's table rows

// Set by the entries below, read by the tests: the hooks' state outlives the entry only
// through these.
std::weak_ptr<int> held_by_hook;
int hook_calls = 0;

void hook_then_fail() {
  auto state = std::make_shared<int>(7);
  held_by_hook = state;
  runner::attach_note("attached before");
  runner::at_failure([state](std::string_view message) {
    ++hook_calls;
    runner::attach_note("hook " + std::to_string(*state) + " saw: " + std::string(message));
  });
  runner::at_failure([](std::string_view) { runner::attach_note("second hook"); });
  runner::attach_note("attached after");
  throw runner::Failure("it broke");
}

void hook_then_pass() {
  auto state = std::make_shared<int>(1);
  held_by_hook = state;
  runner::at_failure([state](std::string_view) { ++hook_calls; });
}

void throwing_hook() {
  runner::at_failure([](std::string_view) { throw std::runtime_error("no facts"); });
  runner::at_failure([](std::string_view) { runner::attach_note("still noted"); });
  throw runner::Failure("failed");
}

void hook_expected_failure() {
  runner::at_failure([](std::string_view) { ++hook_calls; });
  throw runner::Failure("as expected");
}

runner::EntryResult run(const runner::Entry& entry) {
  hook_calls = 0;
  return runner::execute_entry({.entry = &entry});
}

TEST(FailureHooks, FollowTheNotesOfAFailedEntryAndSeeItsMessage) {
  constexpr runner::Entry entry{.name = "fails", .run = hook_then_fail};
  const runner::EntryResult outcome = run(entry);
  EXPECT_EQ(outcome.verdict, runner::Verdict::failed);
  EXPECT_EQ(outcome.message, "it broke");
  EXPECT_EQ(outcome.notes, (std::vector<std::string>{"attached before", "attached after",
                                                     "hook 7 saw: it broke", "second hook"}));
  EXPECT_EQ(hook_calls, 1);
  EXPECT_TRUE(held_by_hook.expired()) << "released with the entry";
}

TEST(FailureHooks, AreReleasedUncalledWhenTheEntryPasses) {
  constexpr runner::Entry entry{.name = "passes", .run = hook_then_pass};
  const runner::EntryResult outcome = run(entry);
  EXPECT_EQ(outcome.verdict, runner::Verdict::ok);
  EXPECT_TRUE(outcome.notes.empty());
  EXPECT_EQ(hook_calls, 0);
  EXPECT_TRUE(held_by_hook.expired());
}

TEST(FailureHooks, AreNotCalledForAnExpectedFailure) {
  constexpr runner::Entry entry{
      .name = "expected", .expects_failure = true, .run = hook_expected_failure};
  EXPECT_EQ(run(entry).verdict, runner::Verdict::ok);
  EXPECT_EQ(hook_calls, 0);
}

TEST(FailureHooks, ThatThrowLeaveANoteAndTheOthersRun) {
  constexpr runner::Entry entry{.name = "throwing", .run = throwing_hook};
  EXPECT_EQ(run(entry).notes,
            (std::vector<std::string>{"a note on the failure could not be made: no facts",
                                      "still noted"}));
}

TEST(FailureHooks, OutsideAnEntryAreDroppedAtOnce) {
  auto state = std::make_shared<int>(0);
  runner::at_failure([state](std::string_view) {});
  EXPECT_EQ(state.use_count(), 1);
}

// ---- Checks at the return (runner::at_return) -------------------------------------------

int return_checks = 0;

// A check left for the return that fails, as a product's report found after the test's own
// checks would; the failure hooks then see its message.
void check_fails_at_return() {
  runner::at_failure(
      [](std::string_view message) { runner::attach_note("hook saw: " + std::string(message)); });
  runner::at_return([] { ++return_checks; });
  runner::at_return([] { throw runner::Failure("found afterwards"); });
  runner::at_return([] { ++return_checks; });  // not reached
}

// The test's own failure comes first: no check at the return runs.
void check_then_own_failure() {
  runner::at_return([] { ++return_checks; });
  throw runner::Failure("its own");
}

struct ReturnCase {
  const char* name;
  void (*run)();
  runner::Verdict verdict;
  std::string message;
  std::vector<std::string> notes;
  int checks_run;
};

class ReturnChecks : public testing::TestWithParam<ReturnCase> {};

TEST_P(ReturnChecks, FailAnEntryThatReturnedAndOnlyOne) {
  const ReturnCase& c = GetParam();
  return_checks = 0;
  const runner::Entry entry{.name = "returning", .run = c.run};
  const runner::EntryResult outcome = runner::execute_entry({.entry = &entry});
  EXPECT_EQ(outcome.verdict, c.verdict);
  EXPECT_EQ(outcome.message, c.message);
  EXPECT_EQ(outcome.notes, c.notes);
  EXPECT_EQ(return_checks, c.checks_run);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReturnChecks,
    testing::Values(
        // checks run in order until one throws; its message is the entry's, hooks see it
        ReturnCase{"fails_after_return",
                   check_fails_at_return,
                   runner::Verdict::failed,
                   "found afterwards",
                   {"hook saw: found afterwards"},
                   1},
        // a test that failed by itself keeps its message; the checks do not run
        ReturnCase{"own_failure_first",
                   check_then_own_failure,
                   runner::Verdict::failed,
                   "its own",
                   {},
                   0}),
    test_support::CaseName());

// Texts and a field attached from a failure hook, as a fixture does; a NUL and a control
// byte in one of the texts.
void attaches_then_fails() {
  runner::at_failure([](std::string_view) {
    runner::attach_text(runner::TextStream::out, "run 1, output", "out one\n");
    runner::attach_text(runner::TextStream::err, "run 1, errors", std::string("e\0\x01", 3));
    runner::attach_text(runner::TextStream::out, "run 2, output", "out two");
    runner::attach_field("runs", runner::Datum::List{runner::Datum::Fields{{"code", 1}}});
  });
  throw runner::Failure("attached");
}

void attaches_then_passes() {
  runner::attach_text(runner::TextStream::out, "output", "kept only for a failure");
  runner::attach_field("runs", 1);
}

constexpr runner::Entry kAttaching[] = {
    {.name = "attaches", .run = attaches_then_fails},
    {.name = "passes", .run = attaches_then_passes},
};

TEST(EntryAttachments, ArePartOfAFailedEntrysResultOnly) {
  const runner::EntryResult failed = run(kAttaching[0]);
  ASSERT_EQ(failed.texts.size(), 3u);
  EXPECT_EQ(failed.texts[1].stream, runner::TextStream::err);
  EXPECT_EQ(failed.texts[1].name, "run 1, errors");
  EXPECT_EQ(failed.texts[1].text, std::string("e\0\x01", 3));
  ASSERT_EQ(failed.fields.size(), 1u);
  EXPECT_EQ(failed.fields[0].first, "runs");
  const runner::EntryResult passed = run(kAttaching[1]);
  EXPECT_TRUE(passed.texts.empty());
  EXPECT_TRUE(passed.fields.empty());
}

TEST(EntryAttachments, GoToTheJsonEventAsFields) {
  const Captured run = run_captured(kAttaching, {"--format", "json"});
  EXPECT_NE(run.out.find(R"("message":"attached","runs":[{"code":1}],"format_version":1})"),
            std::string::npos)
      << run.out;
  EXPECT_EQ(run.out.find("kept only"), std::string::npos);
  EXPECT_EQ(run.out.find(R"("runs":1)"), std::string::npos) << "not for a pass";
}

TEST(EntryAttachments, GoToTheJunitTestcaseAfterItsFailure) {
  const test_support::ScratchDirectory dir;
  const std::string path = dir.file("report.xml");
  run_captured(kAttaching, {"--junit", path});
  const std::string xml = read_file(path);
  EXPECT_NE(xml.find("<failure message=\"attached\">attached</failure>\n"
                     "      <system-out>run 1, output:\nout one\nrun 2, output:\nout two\n"
                     "</system-out>\n"
                     "      <system-err>run 1, errors:\ne\\u{0}\\u{1}\n</system-err>\n"
                     "    </testcase>\n"),
            std::string::npos)
      << xml;
  const auto pass = xml.find(R"(<testcase name="passes")");
  ASSERT_NE(pass, std::string::npos) << xml;
  EXPECT_EQ(xml.substr(xml.find('\n', pass) - 2, 2), "/>") << "a pass has no body: " << xml;
  EXPECT_EQ(xml.find("kept only"), std::string::npos) << xml;
}

void passes_with_notice() {
  runner::attach_notice("leaked process 7 (sleep) after scenario noticed: killed");
}

void fails_with_notice() {
  runner::attach_notice("leaked process 8 (sleep) after scenario failing: killed");
  throw runner::Failure("broke");
}

constexpr runner::Entry kNoticing[] = {
    {.name = "failing", .run = fails_with_notice},
    {.name = "noticed", .run = passes_with_notice},
    {.name = "quiet", .run = [] {}},
};

// A notice is shown whatever the verdict: a failure's after its notes, a pass's in the
// notes section between the failures and the summary.
TEST(EntryNotices, AreShownForPassesAndFailuresInTheTextReports) {
  const Captured run = run_captured(kNoticing, {"--test-threads", "1"});
  EXPECT_NE(mask_times(run.out).find("---- failing ----\nbroke\n"
                                     "leaked process 8 (sleep) after scenario failing: killed\n\n"
                                     "failures:\n    failing\n\n"
                                     "notes:\n\n---- noticed ----\n"
                                     "leaked process 7 (sleep) after scenario noticed: killed\n\n"
                                     "test result: FAILED. 2 passed; 1 failed;"),
            std::string::npos)
      << run.out;
}

TEST(EntryNotices, AreNoteEventsInJson) {
  const Captured run = run_captured(kNoticing, {"--format", "json"});
  EXPECT_NE(run.out.find(R"({"type":"test","event":"note","name":"noticed",)"
                         R"("note":"leaked process 7 (sleep) after scenario noticed: killed",)"
                         R"("format_version":1})"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find(R"("name":"failing","note":"leaked process 8)"), std::string::npos);
}

TEST(EntryNotices, AreInTheJunitTestcasesSystemErr) {
  const test_support::ScratchDirectory dir;
  const std::string path = dir.file("report.xml");
  run_captured(kNoticing, {"--junit", path});
  const std::string xml = read_file(path);
  EXPECT_NE(mask_times(xml).find(
                "time=\"T\">\n      <system-err>leaked process 7 (sleep) after scenario noticed: "
                "killed\n</system-err>\n    </testcase>\n"),
            std::string::npos)
      << xml;
  EXPECT_NE(xml.find("after scenario failing: killed</failure>\n      <system-err>leaked "
                     "process 8 (sleep) after scenario failing: killed\n</system-err>\n"),
            std::string::npos)
      << xml;
  EXPECT_NE(xml.find(R"(<testcase name="quiet")"), std::string::npos);
}

// A notice or a fact for an entry running on another thread (a leak another entry's sweep found):
// `waits_for_notice` signals that it runs, then ends once the test has attached one.
std::promise<void> entry_running;
std::promise<void> notice_attached;

void waits_for_notice() {
  entry_running.set_value();
  notice_attached.get_future().wait();
}

TEST(EntryNotices, FromAnotherThreadReachTheRunningEntry) {
  entry_running = {};
  notice_attached = {};
  constexpr runner::Entry entry{.name = "waits", .run = waits_for_notice};
  std::future<runner::EntryResult> result =
      std::async(std::launch::async, [&] { return runner::execute_entry({.entry = &entry}); });
  entry_running.get_future().wait();
  EXPECT_TRUE(runner::attach_notice_to("waits", "leaked process 5 (sleep) after scenario waits"));
  EXPECT_FALSE(runner::attach_notice_to("wait", "a name is matched whole"));
  // A fact of its result the same way.
  EXPECT_TRUE(runner::record_leaked_process("waits", {6, "sleep"}));
  EXPECT_FALSE(runner::record_leaked_process("wait", {7, "sleep"}));
  notice_attached.set_value();
  const runner::EntryResult ended = result.get();
  EXPECT_EQ(ended.notices,
            std::vector<std::string>{"leaked process 5 (sleep) after scenario waits"});
  EXPECT_EQ(ended.leaked, (std::vector<runner::LeakedProcess>{{6, "sleep"}}));
  EXPECT_FALSE(runner::attach_notice_to("waits", "once it has ended, refused"));
  EXPECT_FALSE(runner::record_leaked_process("waits", {8, "sleep"}));
}

TEST(EntryNotices, ForAnEntryThatIsNotRunningAreRefused) {
  EXPECT_FALSE(runner::attach_notice_to("never_ran", "leaked process 6 (sleep)"));
}

// A line of the run's own that its reports keep (a leak tied to no one entry): on standard
// error as before, and a suite note event in JSON, the testsuite's <system-err> in JUnit,
// the text reports' notes section, after the entries' notices.
void reports_a_run_note() {
  runner::report_run_note("leaked process 9 (sleep): killed");
}

constexpr runner::Entry kRunNoting[] = {{.name = "sweeps", .run = reports_a_run_note}};

TEST(RunNotes, AreOnStandardErrorAndInTheJsonAndJunitReports) {
  const test_support::ScratchDirectory dir;
  const std::string path = dir.file("report.xml");
  const Captured run = run_captured(kRunNoting, {"--format", "json", "--junit", path});
  EXPECT_EQ(run.err, "leaked process 9 (sleep): killed\n");
  EXPECT_NE(run.out.find(R"({"type":"suite","event":"note","note":"leaked process 9 (sleep): )"
                         R"(killed","format_version":1})"
                         "\n"),
            std::string::npos)
      << run.out;
  EXPECT_NE(read_file(path).find("/>\n    <system-err>leaked process 9 (sleep): killed\n"
                                 "</system-err>\n  </testsuite>\n"),
            std::string::npos)
      << read_file(path);
}

struct RunNoteTextCase {
  std::string description;
  std::vector<std::string> args;
};

class RunNotesInText : public testing::TestWithParam<RunNoteTextCase> {};

TEST_P(RunNotesInText, FollowTheEntriesNoticesUnderAHeadingOfTheirOwn) {
  constexpr runner::Entry kNotingAndNoticed[] = {
      {.name = "noticed", .run = passes_with_notice},
      {.name = "sweeps", .run = reports_a_run_note},
  };
  std::vector<std::string> args = {"--test-threads", "1"};
  args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
  const Captured run = run_captured(kNotingAndNoticed, args);
  EXPECT_EQ(run.err, "leaked process 9 (sleep): killed\n");
  EXPECT_NE(
      mask_times(run.out).find("\nnotes:\n\n---- noticed ----\n"
                               "leaked process 7 (sleep) after scenario noticed: killed\n\n"
                               "---- outside any entry ----\nleaked process 9 (sleep): killed\n\n"
                               "test result: ok. 2 passed;"),
      std::string::npos)
      << run.out;
  // Alone, the run's notes make the section.
  const Captured alone = run_captured(kRunNoting, GetParam().args);
  EXPECT_NE(mask_times(alone.out).find("\nnotes:\n\n---- outside any entry ----\n"
                                       "leaked process 9 (sleep): killed\n\ntest result: ok."),
            std::string::npos)
      << alone.out;
}

INSTANTIATE_TEST_SUITE_P(Formats, RunNotesInText,
                         testing::Values(RunNoteTextCase{"pretty", {}},
                                         RunNoteTextCase{"terse", {"-q"}}),
                         CaseName());

TEST(DatumJson, WritesEachKindOfValue) {
  using runner::Datum;
  const Datum value = Datum::Fields{
      {"text", "a \"q\"\n\xff"},
      {"whole", std::int64_t{-12}},
      {"number", 0.25},
      {"infinite", std::numeric_limits<double>::infinity()},
      {"flag", false},
      {"list", Datum::List{"x", 1, Datum::List{}}},
      {"empty", Datum::Fields{}},
  };
  EXPECT_EQ(runner::datum_json(value),
            R"({"text":"a \"q\"\n)"
            "\xef\xbf\xbd"
            R"(","whole":-12,"number":0.25,"infinite":null,"flag":false,)"
            R"("list":["x",1,[]],"empty":{}})");
}

}  // namespace
}  // namespace runner_test
