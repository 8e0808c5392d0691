// The one tree remover on Windows: trees with read-only files and directories go, a file a
// dying product still holds is waited for within the bound given, and a link out of a tree
// goes as itself (or, a Unix link under Wine, is left), never what it leads to.
#include "base/remove_tree.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>
#include <thread>

#include "base/unique_handle.h"
#include "unittest/support/links.h"
#include "unittest/support/scratch_directory.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::ScratchDirectory;

constexpr auto kRetryFor = 1500ms;  // the guardian's bound, the longest a caller gives

void write(const fs::path& path) {
  std::ofstream(path) << "x";
}

TEST(RemoveTree, TakesReadOnlyEntriesEveryOneOfThem) {
  const ScratchDirectory scratch;
  const fs::path first = scratch.path() / "file-drop-home-1";
  const fs::path second = scratch.path() / "file-drop-home-2";
  fs::create_directories(first / "work" / "locked");
  fs::create_directories(second / ".claude");
  write(first / "work" / "locked" / "inside.txt");
  write(first / "work" / "read-only.txt");
  ASSERT_TRUE(SetFileAttributesW((first / "work" / "read-only.txt").c_str(),
                                 FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
  ASSERT_TRUE(SetFileAttributesW((first / "work" / "locked").c_str(), FILE_ATTRIBUTE_READONLY));
  write(second / ".claude" / "settings.json");
  for (const fs::path& tree : {first, second, scratch.path() / "never-there"}) {
    base::remove_tree(tree, kRetryFor);
  }
  EXPECT_TRUE(scratch.entries().empty()) << testing::PrintToString(scratch.entries());
}

// Held without FILE_SHARE_DELETE, as a product being ended holds its files, then let go.
TEST(RemoveTree, WaitsForAFileHeldAMomentLonger) {
  const ScratchDirectory scratch;
  const fs::path tree = scratch.path() / "file-drop-home-1";
  fs::create_directories(tree / "work");
  write(tree / "work" / "held.txt");
  base::UniqueHandle held(CreateFileW((tree / "work" / "held.txt").c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
  ASSERT_TRUE(held);
  std::thread product([&] {
    std::this_thread::sleep_for(300ms);
    held.reset();
  });
  base::remove_tree(tree, kRetryFor);
  product.join();
  EXPECT_FALSE(fs::exists(tree));
}

// The root itself open elsewhere for deletion, as a sweeping suite's probe opens a home, and let
// go a moment later: under Wine the root cannot be listed meanwhile, and on both a removed root
// stays, pending, until that handle closes. remove_tree waits for both within its bound.
TEST(RemoveTree, ARootOpenElsewhereIsGoneWhenItReturns) {
  const ScratchDirectory scratch;
  const fs::path tree = scratch.path() / "file-drop-home-1";
  fs::create_directories(tree / ".claude");
  base::UniqueHandle probe(
      CreateFileW(tree.c_str(), DELETE | FILE_READ_ATTRIBUTES,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  ASSERT_TRUE(probe);
  std::thread sweeper([&] {
    std::this_thread::sleep_for(300ms);
    probe.reset();
  });
  base::remove_tree(tree, kRetryFor);
  const bool gone = !fs::exists(tree);  // before the sweeper is joined
  sweeper.join();
  EXPECT_TRUE(gone) << "the root outlived its removal";
}

TEST(RemoveTree, GivesUpOnAFileThatStaysHeldOnceTheBoundHasPassed) {
  const ScratchDirectory scratch;
  const fs::path tree = scratch.path() / "file-drop-home-1";
  fs::create_directories(tree);
  write(tree / "held.txt");
  const base::UniqueHandle held(CreateFileW((tree / "held.txt").c_str(), GENERIC_READ,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  ASSERT_TRUE(held);
  const auto start = std::chrono::steady_clock::now();
  const std::optional<std::string> left = base::remove_tree(tree, 300ms);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took, 300ms) << "gave up before the bound";
  EXPECT_LT(took, 2s) << "the bound given does not hold";
  EXPECT_TRUE(fs::exists(tree / "held.txt"));
  // what kept the tree is said: the call, the file and the system's reason
  ASSERT_TRUE(left.has_value());
  EXPECT_TRUE(left->starts_with("DeleteFileW " + (tree / "held.txt").string() + ": ")) << *left;
}

struct LinkCase {
  const char* kind;
  bool (*make)(const fs::path& link, const fs::path& target);
  bool removable;  // whether a Win32 call can remove the link itself
};

void PrintTo(const LinkCase& row, std::ostream* os) {
  *os << row.kind;
}

// Wine makes neither a junction nor a directory symbolic link (those rows skip there), and
// shows a Unix symbolic link as a directory reparse point that no Win32 call removes.
const LinkCase kLinkCases[] = {
    {"junction", test_support::make_junction, true},
    {"directory_symbolic_link", test_support::make_directory_symlink, true},
    {"unix_symbolic_link_under_wine", test_support::make_wine_unix_link, false},
};

class LinkOutOfARemovedTree : public testing::TestWithParam<LinkCase> {};

TEST_P(LinkOutOfARemovedTree, IsNeverFollowed) {
  const LinkCase& c = GetParam();
  const ScratchDirectory scratch;
  const fs::path outside = scratch.path() / "outside";
  const fs::path empty = scratch.path() / "empty";
  fs::create_directories(outside);
  fs::create_directories(empty);
  write(outside / "kept.txt");
  const fs::path tree = scratch.path() / "file-drop-home-1";
  fs::create_directories(tree / "work");
  // An empty target too: removing the wrong thing would succeed there.
  if (!c.make(tree / "work" / "to-full", outside) || !c.make(tree / "work" / "to-empty", empty)) {
    GTEST_SKIP() << "no " << c.kind << " can be made here";
  }
  base::remove_tree(tree, kRetryFor);
  EXPECT_TRUE(fs::exists(outside / "kept.txt"));
  EXPECT_TRUE(fs::is_directory(empty));
  if (c.removable) {
    EXPECT_FALSE(fs::exists(fs::symlink_status(tree)));
  } else {
    EXPECT_TRUE(test_support::remove_wine_unix_link(tree / "work" / "to-full"));
    EXPECT_TRUE(test_support::remove_wine_unix_link(tree / "work" / "to-empty"));
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, LinkOutOfARemovedTree, testing::ValuesIn(kLinkCases),
                         [](const testing::TestParamInfo<LinkCase>& row) {
                           return std::string(row.param.kind);
                         });

}  // namespace
