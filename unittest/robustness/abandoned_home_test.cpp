// Sandbox homes that a suite which died left in the temporary directory (killed before it
// had a guardian, or with its machine) are removed by the next suite's first home, and only
// those: the homes a live suite holds, one kept on purpose, one made a moment ago and a
// user's own folder named like a home stay untouched, and no link is followed out of a
// removed home.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fixtures/home_lock.h"
#include "marked_processes.h"
#include "unittest/support/child.h"
#include "unittest/support/scratch_directory.h"
#include "unittest/support/test_files.h"

namespace robustness {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using test_support::ScratchDirectory;
using test_support::write_text;

constexpr std::size_t kScenarios = 6;
constexpr auto kStartWithin = 20s;
constexpr auto kSuiteLimit = 40s;

void age_by_an_hour(const fs::path& path) {
  fs::last_write_time(path, fs::file_time_type::clock::now() - 1h);
}

std::vector<std::string> homes_in(const ScratchDirectory& dir) {
  std::vector<std::string> homes = dir.entries();
  std::erase_if(homes,
                [](const std::string& name) { return !name.starts_with("file-drop-home-"); });
  return homes;
}

TEST(AbandonedHomes, AreRemovedButALiveSuitesAreNeverTouched) {
  ScratchDirectory tmpdir;
  ScratchDirectory outside;
  ProcessMarker marker;
  const std::vector<std::string> environment =
      test_support::environment_with({"TMPDIR"}, {"TMPDIR=" + tmpdir.path().string()});
  test_support::Child live(
      {.argv = {SLEEPY_SUITE, "--test-threads", "6"}, .environment = environment});
  ASSERT_TRUE(live.wait_until([&] { return homes_in(tmpdir).size() == kScenarios; }, kStartWithin))
      << "the live suite's homes did not all appear";
  const std::vector<std::string> live_homes = homes_in(tmpdir);
  // Old enough to be taken for abandoned: only their locks keep them.
  for (const std::string& home : live_homes) age_by_an_hour(tmpdir.path() / home);

  // A home left by a dead suite, a product's link out of it and a directory it locked away.
  const fs::path abandoned = tmpdir.path() / "file-drop-home-dead01";
  fs::create_directories(abandoned / "work" / "locked");
  ASSERT_TRUE(fixtures::set_home_mark(abandoned, fixtures::HomeMark::made_by_suite));
  write_text(abandoned / "work" / "locked" / "note", "left\n");
  write_text(outside.path() / "precious", "keep\n");
  fs::create_directory_symlink(outside.path(), abandoned / "work" / "out");
  fs::permissions(abandoned / "work" / "locked", fs::perms::none);
  age_by_an_hour(abandoned);
  // One a dead suite kept on purpose, for its user to look into.
  const fs::path kept = tmpdir.path() / "file-drop-home-kept01";
  fs::create_directories(kept / "work");
  ASSERT_TRUE(fixtures::set_home_mark(kept, fixtures::HomeMark::made_by_suite));
  ASSERT_TRUE(fixtures::set_home_mark(kept, fixtures::HomeMark::kept_on_purpose));
  age_by_an_hour(kept);
  // One just made, not yet locked by the suite that makes it.
  const fs::path young = tmpdir.path() / "file-drop-home-young1";
  fs::create_directory(young);
  ASSERT_TRUE(fixtures::set_home_mark(young, fixtures::HomeMark::made_by_suite));
  // A user's own folder, named like a home but made by no suite.
  const fs::path results = tmpdir.path() / "file-drop-home-results";
  fs::create_directories(results / "2024");
  write_text(results / "2024" / "summary.txt", "mine\n");
  age_by_an_hour(results);

  const test_support::ChildEnd later =
      test_support::run_child({.argv = {FILE_DROP_SUITE, "--exact", "signoff_listener_exits_zero"},
                               .environment = environment},
                              kSuiteLimit);
  EXPECT_EQ(later.exit_code, 0) << later.out << later.err;

  EXPECT_FALSE(fs::exists(fs::symlink_status(abandoned))) << "the abandoned home is still there";
  EXPECT_TRUE(fs::exists(outside.path() / "precious")) << "a link was followed out of it";
  EXPECT_TRUE(fs::exists(young)) << "a home too young to be locked was removed";
  EXPECT_TRUE(fs::exists(kept / "work")) << "a home kept on purpose was removed";
  EXPECT_TRUE(fs::exists(results / "2024" / "summary.txt")) << "a user's folder was removed";
  for (const std::string& home : live_homes) {
    EXPECT_TRUE(fs::exists(tmpdir.path() / home / ".claude" / "settings.json"))
        << "the live suite's home " << home << " was touched";
  }

  ASSERT_EQ(::kill(live.pid(), SIGTERM), 0);
  const test_support::ChildEnd end = live.finish(kSuiteLimit);
  EXPECT_EQ(end.exit_code, 128 + SIGTERM) << end.err;
  EXPECT_EQ(homes_in(tmpdir),
            (std::vector<std::string>{"file-drop-home-kept01", "file-drop-home-results",
                                      "file-drop-home-young1"}));
}

}  // namespace
}  // namespace robustness
