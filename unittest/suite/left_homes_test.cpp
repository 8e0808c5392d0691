// No sandbox home is left in silence: under a descriptor limit the homes a scenario could not
// remove at once are removed once the other runs let go of theirs, and a home that cannot be
// removed at all (an immutable file as root; a temporary directory made read-only otherwise)
// is named with the reason in every format, its scenario's verdict unchanged.
#include <fmt/core.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "settings_run.h"
#include "unittest/support/read_file.h"
#include "unittest/support/scratch_directory.h"

namespace suite_test {
namespace {

using namespace std::chrono_literals;
using test_support::ScratchDirectory;
namespace fs = std::filesystem;

constexpr auto kSuiteLimit = 60s;

// PROGRAM found on PATH; empty when it is not there.
std::string on_path(std::string_view program) {
  const char* path = std::getenv("PATH");
  std::string_view folders = path == nullptr ? "" : path;
  while (!folders.empty()) {
    const std::string_view folder = folders.substr(0, folders.find(':'));
    folders.remove_prefix(std::min(folders.size(), folder.size() + 1));
    const fs::path candidate = fs::path(folder) / program;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
  }
  return {};
}

std::vector<std::string> entries_of(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

#ifdef FDI_SANITIZED_BUILD
constexpr bool kSanitizedBuild = true;
#else
constexpr bool kSanitizedBuild = false;
#endif

class DescriptorLimit : public testing::TestWithParam<int> {};

// At 12 descriptors and more no home is left; below that, each one left is named.
TEST_P(DescriptorLimit, LeavesNoHomeUnnamed) {
  const std::string prlimit = on_path("prlimit");
  if (prlimit.empty()) GTEST_SKIP() << "prlimit (util-linux) is not on PATH";
  // Its type checks read the process's maps: under these limits a sanitized suite's runtime
  // fails for want of a descriptor before the suite does.
  if (kSanitizedBuild) GTEST_SKIP() << "a sanitizer's runtime needs descriptors of its own";
  const ScratchDirectory scratch;
  const test_support::ChildEnd run = test_support::run_child(
      {.argv = {prlimit, fmt::format("--nofile={0}:{0}", GetParam()), std::string(sound_suite())},
       .environment = suite_environment({"TMPDIR=" + scratch.path().string()})},
      kSuiteLimit);
  SCOPED_TRACE(test_support::describe(run));
  ASSERT_TRUE(run.exit_code == 0 || run.exit_code == 101) << "verdicts decide the status";
  const std::vector<std::string> left = entries_of(scratch.path());
  if (GetParam() >= 12) {
    EXPECT_EQ(left, std::vector<std::string>{});
  }
  for (const std::string& home : left) {
    EXPECT_NE(run.out.find(fmt::format("sandbox home {} not removed: ", scratch.file(home))),
              std::string::npos)
        << home << " was left in silence";
  }
}

INSTANTIATE_TEST_SUITE_P(Limits, DescriptorLimit, testing::Values(8, 12, 16, 24),
                         [](const testing::TestParamInfo<int>& row) {
                           return fmt::format("nofile_{}", row.param);
                         });

// A scratch TMPDIR in which the wrapper, running in the product's place, makes its home
// unremovable: as root an immutable file (work/stuck), else the temporary directory itself
// made read-only. Undone, so that the scratch goes.
class UnremovableHome : public testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() == 0) {
      chattr_ = on_path("chattr");
      if (chattr_.empty()) GTEST_SKIP() << "chattr (e2fsprogs) is not on PATH";
      const std::string probe = scratch_.file("probe");
      const std::string command = fmt::format(
          "touch '{0}' && '{1}' +i '{0}' 2>/dev/null && '{1}' -i '{0}'", probe, chattr_);
      if (std::system(command.c_str()) != 0) {
        GTEST_SKIP() << "the scratch's file system takes no immutable flag";
      }
      fs::remove(probe);
      script_ = fmt::format("touch stuck && '{}' +i stuck; exec \"$@\"", chattr_);
      reason_ = "unlink {}/work/stuck: Operation not permitted";
    } else {
      script_ = "chmod 0500 \"$HOME/..\"; exec \"$@\"";
      reason_ = "rmdir {}: Permission denied";
    }
  }
  void TearDown() override {
    fs::permissions(scratch_.path(), fs::perms::owner_all);
    if (!chattr_.empty()) {
      for (const std::string& home : entries_of(scratch_.path())) {
        const std::string stuck = scratch_.file(home + "/work/stuck");
        static_cast<void>(
            std::system(fmt::format("'{}' -i '{}' 2>/dev/null", chattr_, stuck).c_str()));
      }
    }
  }

  test_support::ChildEnd run_suite(const std::vector<std::string>& arguments) const {
    std::vector<std::string> args = {"--exact", "signoff_listener_exits_zero"};
    args.insert(args.end(), arguments.begin(), arguments.end());
    return run_sound_suite(
        args,
        {"TMPDIR=" + scratch_.path().string(),
         fmt::format("FILE_DROP_PRODUCT_WRAPPER=sh -c '{}' wrapper", escaped_script())},
        kSuiteLimit);
  }

  // The home left and the line that names it.
  std::string left_line() const {
    const std::vector<std::string> left = entries_of(scratch_.path());
    if (left.size() != 1) return "one home left, not " + std::to_string(left.size());
    const std::string home = scratch_.file(left.front());
    return fmt::format("sandbox home {} not removed: {}", home,
                       fmt::format(fmt::runtime(reason_), home));
  }

  ScratchDirectory scratch_;

 private:
  // The script inside the wrapper's single quotes.
  std::string escaped_script() const {
    std::string text;
    for (const char c : script_) text += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return text;
  }

  std::string chattr_;
  std::string script_;
  std::string reason_;
};

TEST_F(UnremovableHome, IsANoticeOfItsEntryWhoseVerdictStands) {
  const test_support::ChildEnd run = run_suite({});
  SCOPED_TRACE(test_support::describe(run));
  EXPECT_EQ(run.exit_code, 0) << "a home left is no failure of the product";
  const std::string line = left_line();
  EXPECT_NE(run.out.find("test signoff_listener_exits_zero ... ok\n"), std::string::npos);
  EXPECT_NE(run.out.find("---- signoff_listener_exits_zero ----\n" + line + "\n"),
            std::string::npos)
      << line;
}

TEST_F(UnremovableHome, IsNamedInTheJsonLinesAndTheJunitFile) {
  const ScratchDirectory reports;
  const std::string junit = reports.file("report.xml");
  const test_support::ChildEnd run = run_suite({"--format", "json", "--junit", junit});
  SCOPED_TRACE(test_support::describe(run));
  EXPECT_EQ(run.exit_code, 0);
  const std::string line = left_line();
  EXPECT_NE(
      run.out.find(fmt::format(
          R"({{"type":"test","event":"note","name":"signoff_listener_exits_zero","note":"{}")",
          line)),
      std::string::npos)
      << line;
  EXPECT_NE(test_support::read_file(junit).find(line), std::string::npos) << line;
}

}  // namespace
}  // namespace suite_test
