// The shared scratch directory: where it is made, and that it goes away even when a test
// took permissions away or left a link out of it.
#include "unittest/support/scratch_directory.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <system_error>

#include "unittest/support/nobody.h"

namespace test_support {
namespace {

namespace fs = std::filesystem;

// Sets TMPDIR for the scope and puts back what was there.
class ScopedTmpdir {
 public:
  explicit ScopedTmpdir(const fs::path& value) {
    if (const char* old = std::getenv("TMPDIR")) saved_ = old;
    ::setenv("TMPDIR", value.c_str(), 1);
  }
  ~ScopedTmpdir() {
    if (saved_) {
      ::setenv("TMPDIR", saved_->c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
  }
  ScopedTmpdir(const ScopedTmpdir&) = delete;
  ScopedTmpdir& operator=(const ScopedTmpdir&) = delete;

 private:
  std::optional<std::string> saved_;
};

TEST(ScratchDirectoryTest, IsAPrivateDirectoryUnderTmpdirWithLinksResolved) {
  const ScratchDirectory outer;
  fs::create_directory(outer.path() / "real");
  fs::create_directory_symlink("real", outer.path() / "link");
  const ScopedTmpdir tmpdir(outer.path() / "link");

  const ScratchDirectory scratch;
  EXPECT_EQ(scratch.path().parent_path(), outer.path() / "real");
  EXPECT_EQ(fs::status(scratch.path()).permissions(), fs::perms::owner_all);
  EXPECT_EQ(scratch.file("a/b"), (scratch.path() / "a" / "b").string());
}

// The name: the prefix given (by default "unittest-"), whole, then what mkdtemp chose.
TEST(ScratchDirectoryTest, IsNamedByItsPrefixAndSixCharactersOfItsOwn) {
  const ScratchDirectory outer;
  const ScopedTmpdir tmpdir(outer.path());
  const ScratchDirectory plain;
  const ScratchDirectory named("probe \xc3\xa9\xe6\x97\xa5 ");
  EXPECT_EQ(outer.entries().size(), 2U);
  const std::string plain_name = plain.path().filename().string();
  EXPECT_TRUE(plain_name.starts_with("unittest-")) << plain_name;
  EXPECT_EQ(plain_name.size(), std::string("unittest-").size() + 6) << plain_name;
  const std::string name = named.path().filename().string();
  EXPECT_TRUE(name.starts_with("probe \xc3\xa9\xe6\x97\xa5 ")) << name;
  EXPECT_EQ(name.size(), std::string("probe \xc3\xa9\xe6\x97\xa5 ").size() + 6) << name;
  EXPECT_EQ(named.file("a b"), (named.path() / "a b").string());
}

TEST(ScratchDirectoryTest, IsRemovedWithWhatItHolds) {
  fs::path kept;
  {
    const ScratchDirectory scratch;
    kept = scratch.path();
    fs::create_directories(kept / "a" / "b");
    std::FILE* file = std::fopen((kept / "a" / "b" / "file").c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fclose(file);
  }
  EXPECT_FALSE(fs::exists(kept));
}

// What a test leaves inside its scratch directory, and another outside it, before the end.
struct Leftover {
  const char* name;
  const char* what;
  std::function<void(const fs::path& scratch, const fs::path& outside)> apply;
};

const Leftover kLeftovers[] = {
    // rmdir of a child needs write and search permission on its parent.
    {"Top000", "a 000 directory holding a file",
     [](const fs::path& scratch, const fs::path&) {
       fs::create_directory(scratch / "locked");
       std::fclose(std::fopen((scratch / "locked" / "file").c_str(), "w"));
       fs::permissions(scratch / "locked", fs::perms::none);
     }},
    // Only reachable once the outer one is given back its permissions.
    {"Nested000In0500", "a 000 directory inside a 0500 one",
     [](const fs::path& scratch, const fs::path&) {
       fs::create_directories(scratch / "outer" / "inner");
       fs::permissions(scratch / "outer" / "inner", fs::perms::none);
       fs::permissions(scratch / "outer", fs::perms::owner_read | fs::perms::owner_exec);
     }},
    {"Self0500", "the scratch directory itself made 0500",
     [](const fs::path& scratch, const fs::path&) {
       fs::create_directory(scratch / "child");
       fs::permissions(scratch, fs::perms::owner_read | fs::perms::owner_exec);
     }},
    // The link goes, what it points at stays as it was: neither emptied nor chmodded.
    {"LinkOut", "a link to a 0500 directory outside",
     [](const fs::path& scratch, const fs::path& outside) {
       fs::create_directory_symlink(outside, scratch / "out");
     }},
};

void PrintTo(const Leftover& leftover, std::ostream* out) {
  *out << leftover.what;
}

class ScratchDirectoryRemovalDeathTest : public testing::TestWithParam<Leftover> {};

// In a child that cannot override permissions: exit 0 when the scratch directory is gone and
// the directory outside it is untouched; otherwise says what is wrong on standard error.
[[noreturn]] void release_with_leftover(const Leftover& leftover) {
  become_nobody_if_root();
  const ScratchDirectory outside;
  const fs::path outside_dir = outside.path() / "keep";
  fs::create_directory(outside_dir);
  std::fclose(std::fopen((outside_dir / "file").c_str(), "w"));
  fs::permissions(outside_dir, fs::perms::owner_read | fs::perms::owner_exec);
  fs::path removed;
  {
    const ScratchDirectory scratch;
    removed = scratch.path();
    leftover.apply(removed, outside_dir);
  }
  std::error_code error;
  const bool gone = !fs::exists(fs::symlink_status(removed, error));
  const bool kept = fs::exists(outside_dir / "file", error) &&
                    fs::status(outside_dir, error).permissions() ==
                        (fs::perms::owner_read | fs::perms::owner_exec);
  if (!gone) std::fprintf(stderr, "left behind: %s\n", removed.c_str());
  if (!kept) std::fprintf(stderr, "changed outside: %s\n", outside_dir.c_str());
  std::exit(gone && kept ? 0 : 1);
}

TEST_P(ScratchDirectoryRemovalDeathTest, LeavesNothingBehind) {
  // A base the child can write to whoever it runs as; the parent removes it as itself.
  const ScratchDirectory base;
  fs::permissions(base.path(), fs::perms::all | fs::perms::sticky_bit);
  const ScopedTmpdir tmpdir(base.path());
  EXPECT_EXIT(release_with_leftover(GetParam()), testing::ExitedWithCode(0), "");
}

INSTANTIATE_TEST_SUITE_P(Leftovers, ScratchDirectoryRemovalDeathTest, testing::ValuesIn(kLeftovers),
                         [](const testing::TestParamInfo<Leftover>& row) {
                           return std::string(row.param.name);
                         });

}  // namespace
}  // namespace test_support
