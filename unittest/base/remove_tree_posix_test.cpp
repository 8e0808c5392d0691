// The one tree remover where POSIX decides: a tree goes whatever permissions a product took
// away from its directories, a file still open goes, and no link is followed out of the tree
// (neither emptied nor chmodded), the tree's root included. Each case runs in a child that
// drops root, which ignores permissions. A deep tree goes with a handful of descriptors, and
// what keeps a tree is said: the first call that failed, its path and the system's reason.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "base/remove_tree.h"
#include "base/unique_fd.h"
#include "unittest/support/nobody.h"
#include "unittest/support/read_file.h"
#include "unittest/support/scratch_directory.h"
#include "unittest/support/test_files.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::ScratchDirectory;
using test_support::write_text;

constexpr auto kRetryFor = 1000ms;  // never waited for here: an open file can be unlinked

mode_t mode_of(const fs::path& path) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0) return 0;
  return status.st_mode & 07777;
}

void make_locked_directory(const fs::path& directory, fs::perms mode) {
  fs::create_directories(directory / "nested");
  write_text(directory / "a.txt", "a");
  write_text(directory / "nested" / "b.txt", "b");
  fs::permissions(directory, mode);
}

struct Tampering {
  const char* name;
  void (*apply)(const fs::path& tree);
};

constexpr auto kReadExec = fs::perms::owner_read | fs::perms::owner_exec;
constexpr auto kWriteExec = fs::perms::owner_write | fs::perms::owner_exec;

const Tampering kTamperings[] = {
    {"Directory000", [](const fs::path& t) { make_locked_directory(t / "d", fs::perms::none); }},
    {"Directory0500", [](const fs::path& t) { make_locked_directory(t / "d", kReadExec); }},
    {"Directory0300", [](const fs::path& t) { make_locked_directory(t / "d", kWriteExec); }},
    {"Nested000In0500",
     [](const fs::path& t) {
       make_locked_directory(t / "outer" / "inner", fs::perms::none);
       fs::permissions(t / "outer", kReadExec);
     }},
    {"Root0500",
     [](const fs::path& t) {
       make_locked_directory(t / "d", kReadExec);
       fs::permissions(t, kReadExec);
     }},
    {"ReadOnlyFile",
     [](const fs::path& t) {
       write_text(t / "read-only.txt", "r");
       fs::permissions(t / "read-only.txt", fs::perms::none);
     }},
};

void PrintTo(const Tampering& tampering, std::ostream* out) {
  *out << tampering.name;
}

class TamperedTreeDeathTest : public testing::TestWithParam<Tampering> {};

[[noreturn]] void remove_tampered_tree(const fs::path& parent, const Tampering& tampering) {
  test_support::become_nobody_if_root();
  const fs::path tree = parent / "tree";
  fs::create_directory(tree);
  tampering.apply(tree);
  base::remove_tree(tree, kRetryFor);
  const bool gone = !fs::exists(fs::symlink_status(tree));
  if (!gone) std::fprintf(stderr, "left behind: %s\n", tree.c_str());
  std::exit(gone ? 0 : 1);
}

TEST_P(TamperedTreeDeathTest, IsRemovedAllTheSame) {
  const ScratchDirectory scratch;
  const fs::path parent = test_support::directory_for_nobody(scratch.path());
  EXPECT_EXIT(remove_tampered_tree(parent, GetParam()), testing::ExitedWithCode(0), "");
}

INSTANTIATE_TEST_SUITE_P(Tamperings, TamperedTreeDeathTest, testing::ValuesIn(kTamperings),
                         [](const testing::TestParamInfo<Tampering>& row) {
                           return std::string(row.param.name);
                         });

TEST(RemoveTree, TakesAFileThatIsStillOpen) {
  const ScratchDirectory scratch;
  const fs::path tree = scratch.path() / "tree";
  fs::create_directories(tree / "work");
  write_text(tree / "work" / "held.txt", "held");
  const base::UniqueFd held(::open((tree / "work" / "held.txt").c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(held);
  base::remove_tree(tree, kRetryFor);
  EXPECT_FALSE(fs::exists(fs::symlink_status(tree)));
}

TEST(RemoveTree, NeverFollowsALinkOutOfTheTree) {
  const ScratchDirectory scratch;
  const fs::path outside = scratch.path() / "outside";
  fs::create_directories(outside / "sub");
  write_text(outside / "precious.txt", "keep me");
  fs::permissions(outside / "sub", kReadExec);  // tempts a chmod
  const mode_t outside_mode = mode_of(outside);
  const fs::path tree = scratch.path() / "tree";
  fs::create_directories(tree / "locked");
  fs::create_directory_symlink(outside, tree / "to-outside");
  fs::create_directory_symlink(outside / "sub", tree / "to-locked-outside");
  fs::create_directory_symlink(scratch.path(), tree / "to-parent");
  fs::create_symlink(outside / "precious.txt", tree / "file-link");
  fs::create_directory_symlink(outside, tree / "locked" / "to-outside");
  fs::permissions(tree / "locked", fs::perms::none);

  base::remove_tree(tree, kRetryFor);
  EXPECT_FALSE(fs::exists(fs::symlink_status(tree)));
  EXPECT_EQ(test_support::read_file(outside / "precious.txt"), "keep me");
  EXPECT_EQ(mode_of(outside / "sub"), 0500);
  EXPECT_EQ(mode_of(outside), outside_mode);
}

// A root that is itself a link goes as the link; what it leads to stays whole.
TEST(RemoveTree, TakesARootThatIsALinkAsTheLinkAlone) {
  const ScratchDirectory scratch;
  const fs::path target = scratch.path() / "target";
  fs::create_directory(target);
  write_text(target / "kept.txt", "kept");
  const fs::path root = scratch.path() / "root";
  fs::create_directory_symlink(target, root);
  base::remove_tree(root, kRetryFor);
  EXPECT_FALSE(fs::exists(fs::symlink_status(root)));
  EXPECT_TRUE(fs::exists(target / "kept.txt"));
}

TEST(RemoveTree, LeavesNothingToDoForAPathThatIsNotThere) {
  const ScratchDirectory scratch;
  EXPECT_EQ(base::remove_tree(scratch.path() / "never-there", kRetryFor), std::nullopt);
  EXPECT_TRUE(scratch.entries().empty());
}

// Other runs may hold nearly every descriptor: a tree deeper than the few left still goes.
[[noreturn]] void remove_deep_tree_with_few_descriptors(const fs::path& parent) {
  const fs::path tree = parent / "tree";
  fs::path deepest = tree;
  for (int level = 0; level < 40; ++level) deepest /= "d";
  fs::create_directories(deepest);
  write_text(deepest / "bottom.txt", "b");
  // The highest descriptor open now, and three more than it: a walk's two and chmod's one.
  int highest = 2;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    highest = std::max(highest, std::stoi(entry.path().filename().string()));
  }
  const rlimit few{static_cast<rlim_t>(highest + 4), static_cast<rlim_t>(highest + 4)};
  if (::setrlimit(RLIMIT_NOFILE, &few) != 0) std::exit(2);
  const std::optional<std::string> left = base::remove_tree(tree, kRetryFor);
  if (left) std::fprintf(stderr, "left: %s\n", left->c_str());
  std::exit(!left && !fs::exists(fs::symlink_status(tree)) ? 0 : 1);
}

TEST(RemoveTreeDeathTest, TakesADeepTreeWithAFewDescriptors) {
  const ScratchDirectory scratch;
  EXPECT_EXIT(remove_deep_tree_with_few_descriptors(scratch.path()), testing::ExitedWithCode(0),
              "");
}

// What a child that may not unlink a file in root's folder is told: that unlink, by path.
[[noreturn]] void remove_tree_with_a_foreign_folder(const fs::path& tree) {
  test_support::become_nobody_if_root();
  const std::optional<std::string> left = base::remove_tree(tree, kRetryFor);
  std::fprintf(stderr, "left: %s\n", left ? left->c_str() : "nothing");
  std::exit(fs::exists(tree / "foreign" / "kept.txt") ? 0 : 1);
}

TEST(RemoveTreeDeathTest, SaysWhatKeptTheTree) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to give the tree a folder of root's";
  const ScratchDirectory scratch;
  const fs::path tree = test_support::directory_for_nobody(scratch.path()) / "tree";
  fs::create_directories(tree / "foreign");
  write_text(tree / "foreign" / "kept.txt", "k");
  write_text(tree / "mine.txt", "m");
  ASSERT_EQ(::chown(tree.c_str(), test_support::kNobody, test_support::kNobody), 0);
  ASSERT_EQ(::chown((tree / "mine.txt").c_str(), test_support::kNobody, test_support::kNobody), 0);
  EXPECT_EXIT(remove_tree_with_a_foreign_folder(tree), testing::ExitedWithCode(0),
              "left: unlink " + (tree / "foreign" / "kept.txt").string() + ": Permission denied\n");
  EXPECT_FALSE(fs::exists(tree / "mine.txt")) << "what could go went";
}

}  // namespace
