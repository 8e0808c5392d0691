// Windows: what the drop reader makes of each kind of entry under a drop name, and what
// tells one version of an entry from the next.
#include "vrel/drop_file.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <functional>
#include <ostream>
#include <string>

#include "test_files.h"
#include "unittest/support/case_name.h"
#include "vrel/unique_fd.h"

namespace vrel_windows_test {
namespace {

using vrel::DropProbe;
using State = vrel::DropProbe::State;

constexpr std::size_t kMiB = std::size_t{1024} * 1024;

struct EntryCase {
  const char* name;
  std::function<void(const std::filesystem::path& drop)> place;  // puts the entry there
  State state;
  const char* reason;  // skipped: the warning's reason
  std::size_t size;    // read: the bytes expected, all 'x'
};
void PrintTo(const EntryCase& row, std::ostream* out) {
  *out << row.name;
}

void place_text(const std::filesystem::path& drop, std::size_t size) {
  write_bytes(drop, std::string(size, 'x'));
}

class DropEntry : public testing::TestWithParam<EntryCase> {};

TEST_P(DropEntry, IsReadOrSkippedAsItsKindDemands) {
  const EntryCase& entry = GetParam();
  const ScratchDirectory scratch(kScratchPrefix);
  const auto drop = scratch.path() / "A-commune.md";
  entry.place(drop);

  const DropProbe probe = vrel::read_drop(drop);
  EXPECT_EQ(probe.state, entry.state);
  EXPECT_EQ(probe.skip_reason, entry.reason);
  EXPECT_EQ(probe.text, std::string(entry.size, 'x'));
  // The identity is what the listener compares later looks against: the entry's own.
  EXPECT_EQ(probe.identity, vrel::entry_identity(drop));
}

INSTANTIATE_TEST_SUITE_P(
    Vrel, DropEntry,
    testing::Values(
        // Nothing there: no identity, no warning.
        EntryCase{"absent", [](const auto&) {}, State::absent, "", 0},
        // An empty drop is a drop.
        EntryCase{"empty", [](const auto& drop) { place_text(drop, 0); }, State::read, "", 0},
        // The largest drop read, read whole.
        EntryCase{"exactly_one_mib", [](const auto& drop) { place_text(drop, kMiB); }, State::read,
                  "", kMiB},
        // One byte over: skipped without being read.
        EntryCase{"over_one_mib", [](const auto& drop) { place_text(drop, kMiB + 1); },
                  State::skipped, "larger than 1048576 bytes", 0},
        // Opened (backup semantics open directories too) and refused by its attributes.
        EntryCase{"directory", [](const auto& drop) { std::filesystem::create_directory(drop); },
                  State::skipped, "a directory", 0}),
    // The POSIX build's FIFO case has no twin: Windows's named pipes live in \\.\pipe\,
    // never under a drop's name.
    test_support::CaseName());

// A symbolic link is not followed: its target's text is never read.
class ReparsePoint : public testing::TestWithParam<DWORD> {};

TEST_P(ReparsePoint, IsSkippedAsASymbolicLink) {
  const ScratchDirectory scratch(kScratchPrefix);
  const auto target = scratch.path() / "elsewhere";
  const bool directory = (GetParam() & SYMBOLIC_LINK_FLAG_DIRECTORY) != 0;
  if (directory) {
    std::filesystem::create_directory(target);
  } else {
    write_bytes(target, "text reached through a link");
  }
  const auto drop = scratch.path() / "A-commune.md";
  const BOOL made = CreateSymbolicLinkW(drop.c_str(), target.c_str(),
                                        GetParam() | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE);
  // Windows without developer mode refuses an unprivileged link; Wine 8 has no reparse
  // points at all: its CreateSymbolicLinkW returns TRUE and creates nothing.
  if (!made) GTEST_SKIP() << "no symbolic link: error " << GetLastError();
  if (GetFileAttributesW(drop.c_str()) == INVALID_FILE_ATTRIBUTES) {
    GTEST_SKIP() << "CreateSymbolicLinkW succeeded without making a link (Wine)";
  }

  const DropProbe probe = vrel::read_drop(drop);
  EXPECT_EQ(probe.state, State::skipped);
  EXPECT_EQ(probe.skip_reason, "a symbolic link");
  ASSERT_TRUE(probe.identity.has_value());
  EXPECT_EQ(probe.identity->type, vrel::EntryType::symbolic_link);
  EXPECT_TRUE(std::filesystem::exists(target)) << "the target is left alone";
}

INSTANTIATE_TEST_SUITE_P(Vrel, ReparsePoint,
                         testing::Values(DWORD{0},                              // a link to a file
                                         DWORD{SYMBOLIC_LINK_FLAG_DIRECTORY}),  // to a folder
                         [](const auto& row) {
                           return std::string(row.param == 0 ? "file_link" : "directory_link");
                         });

vrel::UniqueFd open_for_writing(const std::filesystem::path& path, DWORD share) {
  vrel::UniqueFd file(CreateFileW(path.c_str(), GENERIC_WRITE, share, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) throw std::runtime_error("CreateFileW failed");
  return file;
}

// A writer that does not share the file for reading is still at work: the drop is read
// again at a later look, not skipped for good and not read torn.
TEST(DropWriter, HoldingTheFileUnsharedMakesItChanging) {
  const ScratchDirectory scratch(kScratchPrefix);
  const auto drop = scratch.path() / "A-commune.md";
  write_bytes(drop, "half of it");
  {
    const vrel::UniqueFd writer = open_for_writing(drop, 0);
    const DropProbe probe = vrel::read_drop(drop);
    EXPECT_EQ(probe.state, State::changing);
    EXPECT_FALSE(probe.identity.has_value());
    // The listener's cheap look still sees the entry, so it knows to look again.
    EXPECT_TRUE(vrel::entry_identity(drop).has_value());
  }
  EXPECT_EQ(vrel::read_drop(drop).text, "half of it");
}

// The reader shares everything: a writer that shares reading is not held up, and the
// file can be deleted and replaced while it is open.
TEST(DropWriter, ASharingWriterAndADeleterAreNotHeldUp) {
  const ScratchDirectory scratch(kScratchPrefix);
  const auto drop = scratch.path() / "A-commune.md";
  write_bytes(drop, "whole text");
  const vrel::UniqueFd writer = open_for_writing(drop, FILE_SHARE_READ | FILE_SHARE_DELETE);
  EXPECT_EQ(vrel::read_drop(drop).text, "whole text");
  EXPECT_TRUE(DeleteFileW(drop.c_str())) << GetLastError();
}

struct IdentityCase {
  const char* name;
  // Changes (or not) the drop written with "one text" at a known time.
  std::function<void(const std::filesystem::path& drop, const std::filesystem::path& scratch)>
      change;
  bool same;  // whether the identity stays the same
};
void PrintTo(const IdentityCase& row, std::ostream* out) {
  *out << row.name;
}

void set_write_time(const std::filesystem::path& path, std::uint64_t intervals) {
  const vrel::UniqueFd file(CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  const FILETIME time{.dwLowDateTime = static_cast<DWORD>(intervals),
                      .dwHighDateTime = static_cast<DWORD>(intervals >> 32)};
  if (!file || !SetFileTime(file.get(), nullptr, nullptr, &time)) {
    throw std::runtime_error("SetFileTime failed");
  }
}

// 2026-01-01T00:00:00Z as a FILETIME.
constexpr std::uint64_t kKnownTime = 134'116'992'000'000'000;

class EntryIdentity : public testing::TestWithParam<IdentityCase> {};

TEST_P(EntryIdentity, ChangesWithEveryNewVersion) {
  const ScratchDirectory scratch(kScratchPrefix);
  const auto drop = scratch.path() / "A-commune.md";
  write_bytes(drop, "one text");
  set_write_time(drop, kKnownTime);
  const auto before = vrel::entry_identity(drop);
  ASSERT_TRUE(before.has_value());
  EXPECT_EQ(before->modified.tv_sec, 1'767'225'600);  // the FILETIME, as POSIX time

  GetParam().change(drop, scratch.path());
  EXPECT_EQ(vrel::entry_identity(drop) == before, GetParam().same);
}

INSTANTIATE_TEST_SUITE_P(
    Vrel, EntryIdentity,
    testing::Values(
        // Looked at again, untouched.
        IdentityCase{"untouched", [](const auto&, const auto&) {}, true},
        // Only its time moves, as a touch does.
        IdentityCase{"touched",
                     [](const auto& drop, const auto&) { set_write_time(drop, kKnownTime + 10); },
                     false},
        // Rewritten longer, and the old time put back: the size tells.
        IdentityCase{"grown",
                     [](const auto& drop, const auto&) {
                       write_bytes(drop, "one text, longer");
                       set_write_time(drop, kKnownTime);
                     },
                     false},
        // Another file of the same size and time moved over it: only its file index differs.
        IdentityCase{"replaced",
                     [](const auto& drop, const auto& scratch) {
                       const auto other = scratch / "other.md";
                       write_bytes(other, "two text");
                       set_write_time(other, kKnownTime);
                       if (!MoveFileExW(other.c_str(), drop.c_str(), MOVEFILE_REPLACE_EXISTING)) {
                         throw std::runtime_error("MoveFileExW failed");
                       }
                     },
                     false},
        // Gone: nothing to compare with.
        IdentityCase{"deleted",
                     [](const auto& drop, const auto&) { std::filesystem::remove(drop); }, false}),
    test_support::CaseName());

}  // namespace
}  // namespace vrel_windows_test
