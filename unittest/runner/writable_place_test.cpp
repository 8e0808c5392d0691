// The places a run writes, proved before any entry runs: a fault of the machine is a usage
// error of one line naming the setting, the path and the system's reason, and nothing runs.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "runner/exit_status.h"
#include "unittest/runner/run_capture.h"
#include "unittest/support/case_name.h"
#include "unittest/support/scratch_directory.h"

namespace runner_test {

using test_support::CaseName;
using test_support::PrintTo;  // found by argument lookup for this file's table rows
namespace {

using test_support::ScratchDirectory;
namespace fs = std::filesystem;

std::atomic<int> entries_run;

constexpr runner::Entry kCounted[] = {{.name = "counted", .run = [] { ++entries_run; }}};

void make_file(const fs::path& path) {
  std::ofstream(path) << "the user's";
}

struct Placed {
  RunSetup run;
  std::string error;  // the first line of standard error; empty: the run goes ahead
};

struct PlaceCase {
  std::string description;
  std::function<Placed(const ScratchDirectory&)> make;
};

void PrintTo(const PlaceCase& c, std::ostream* out) {
  *out << c.description;
}

runner::WritablePlace folder(std::string source, const fs::path& path) {
  return {std::move(source), path, runner::PlaceKind::folder};
}

class PlacesWritten : public testing::TestWithParam<PlaceCase> {};

TEST_P(PlacesWritten, AreProvedBeforeAnyEntryRuns) {
  const ScratchDirectory dir;
  const Placed setup = GetParam().make(dir);
  entries_run = 0;
  const Captured run = run_captured(kCounted, {}, setup.run);
  if (setup.error.empty()) {
    EXPECT_EQ(run.status, runner::kExitSuccess) << run.err;
    EXPECT_EQ(entries_run, 1);
    return;
  }
  EXPECT_EQ(run.status, runner::kExitUsage);
  EXPECT_EQ(run.out, "") << "nothing is reported before the places are proved";
  EXPECT_EQ(entries_run, 0);
  EXPECT_EQ(run.err.substr(0, run.err.find('\n')), setup.error);
}

INSTANTIATE_TEST_SUITE_P(
    Table, PlacesWritten,
    testing::Values(
        // a folder that is missing is made, and proving it leaves nothing in it
        PlaceCase{"missing folder made",
                  [](const ScratchDirectory& dir) {
                    return Placed{{.writes_to = {folder("OUT", dir.path() / "a" / "b")}}, ""};
                  }},
        // the setting, the path and the system's reason, in one line
        PlaceCase{"folder under a file",
                  [](const ScratchDirectory& dir) {
                    make_file(dir.path() / "file");
                    const fs::path path = dir.path() / "file" / "sub";
                    return Placed{
                        {.writes_to = {folder("TMPDIR", path)}},
                        "error: TMPDIR: cannot make " + path.string() + ": Not a directory"};
                  }},
        PlaceCase{"folder that is a file",
                  [](const ScratchDirectory& dir) {
                    const fs::path path = dir.path() / "file";
                    make_file(path);
                    return Placed{{.writes_to = {folder("FILE_DROP_OUTPUT_DIR", path)}},
                                  "error: FILE_DROP_OUTPUT_DIR: cannot make " + path.string() +
                                      ": Not a directory"};
                  }},
        // the first place that fails is named; those before it were fine
        PlaceCase{"second of two fails",
                  [](const ScratchDirectory& dir) {
                    const fs::path path = "/proc/no-such-folder";
                    return Placed{
                        {.writes_to = {folder("FIRST", dir.path()), folder("SECOND", path)}},
                        "error: SECOND: cannot make " + path.string() +
                            ": No such file or directory"};
                  }},
        // the step summary is appended to after the run: proved before it
        PlaceCase{"step summary in a missing folder",
                  [](const ScratchDirectory& dir) {
                    const std::string path = dir.file("missing/summary.md");
                    return Placed{
                        {.environment = {{"GITHUB_ACTIONS", "true"},
                                         {"GITHUB_STEP_SUMMARY", path}}},
                        "error: GITHUB_STEP_SUMMARY: open " + path + ": No such file or directory"};
                  }},
        // outside GitHub Actions the variable is not the run's to write
        PlaceCase{"step summary unused off GitHub",
                  [](const ScratchDirectory& dir) {
                    return Placed{
                        {.environment = {{"GITHUB_STEP_SUMMARY", dir.file("missing/summary.md")}}},
                        ""};
                  }}),
    CaseName());

TEST(PlacesWritten, ProvingAFolderLeavesItAsItWas) {
  const ScratchDirectory dir;
  make_file(dir.path() / "kept");
  const Captured run = run_captured(
      kCounted, {}, {.writes_to = {folder("OUT", dir.path()), folder("NEW", dir.path() / "new")}});
  EXPECT_EQ(run.status, runner::kExitSuccess) << run.err;
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"kept", "new"}));
  EXPECT_TRUE(fs::is_empty(dir.path() / "new"));
}

}  // namespace
}  // namespace runner_test
