// Windows: the context file's replacement. A reader sees the old text or the new one,
// never a mix; no temporary is left behind, whatever happens.
#include "vrel/atomic_write.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <ostream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "test_files.h"
#include "unittest/support/case_name.h"
#include "vrel/directories.h"
#include "vrel/path_text.h"
#include "vrel/unique_fd.h"

namespace vrel_windows_test {
namespace {

using Names = std::vector<std::string>;

struct ReplaceCase {
  const char* name;
  const char* before;  // the target's text before, or none
};
void PrintTo(const ReplaceCase& row, std::ostream* out) {
  *out << row.name;
}

class AtomicReplacement : public testing::TestWithParam<ReplaceCase> {};

TEST_P(AtomicReplacement, LeavesTheNewTextAndNothingElse) {
  const ScratchDirectory scratch(kScratchPrefix);
  const auto target = scratch.path() / "live_context.md";
  if (GetParam().before != nullptr) write_bytes(target, GetParam().before);

  vrel::write_file_atomically(target, "# new\r\nbytes as they are\n");
  EXPECT_EQ(read_bytes(target), "# new\r\nbytes as they are\n");
  EXPECT_EQ(entries_of(scratch.path()), Names{"live_context.md"});
}

INSTANTIATE_TEST_SUITE_P(
    Vrel, AtomicReplacement,
    testing::Values(
        ReplaceCase{"new_file",
                    nullptr},  // nothing there yet
                               // An ordinary file is replaced, a longer one too (no tail left).
        ReplaceCase{"existing_file", "an older and longer document\n\n\n"},
        ReplaceCase{"empty_file", ""}),  // an empty file is replaced as well
    test_support::CaseName());

// A target that cannot be replaced (a directory) stays as it was, the temporary goes, and
// the error names the call and the path with the system's own text.
TEST(AtomicReplacementFailure, KeepsTheTargetAndRemovesTheTemporary) {
  const ScratchDirectory scratch(kScratchPrefix);
  const auto target = scratch.path() / "live_context.md";
  std::filesystem::create_directory(target);
  try {
    vrel::write_file_atomically(target, "new");
    FAIL() << "replaced a directory";
  } catch (const std::system_error& error) {
    const std::string what = error.what();
    EXPECT_TRUE(what.starts_with("MoveFileExW " + vrel::path_text(target) + ": ")) << what;
    EXPECT_EQ(what.find('\r'), std::string::npos) << "no line end of FormatMessageW's";
    EXPECT_NE(what.back(), '\n') << what;
  }
  EXPECT_TRUE(std::filesystem::is_directory(target));
  EXPECT_EQ(entries_of(scratch.path()), Names{"live_context.md"});
}

vrel::UniqueFd open_for_reading(const std::filesystem::path& path, DWORD share) {
  vrel::UniqueFd file(CreateFileW(path.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) throw std::runtime_error("CreateFileW " + vrel::path_text(path));
  return file;
}

// Windows refuses to move a file over one that is open, whatever it shares; a reader
// that lets go soon is waited for.
TEST(AtomicReplacementReader, ThatLetsGoSoonIsWaitedFor) {
  const ScratchDirectory scratch(kScratchPrefix);
  const auto target = scratch.path() / "live_context.md";
  write_bytes(target, "old");
  {
    vrel::UniqueFd reader = open_for_reading(target, FILE_SHARE_READ | FILE_SHARE_DELETE);
    const std::jthread letting_go([&reader] {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      reader = vrel::UniqueFd();
    });
    vrel::write_file_atomically(target, "new");
  }
  EXPECT_EQ(read_bytes(target), "new");
  EXPECT_EQ(entries_of(scratch.path()), Names{"live_context.md"});
}

// One that holds on fails the replacement within a bounded time, the old text kept and
// the temporary gone; the error carries the system's text, without its line end.
TEST(AtomicReplacementReader, ThatHoldsOnFailsItCleanly) {
  const ScratchDirectory scratch(kScratchPrefix);
  const auto target = scratch.path() / "live_context.md";
  write_bytes(target, "old");
  const vrel::UniqueFd reader = open_for_reading(target, FILE_SHARE_READ);
  try {
    vrel::write_file_atomically(target, "new");
    FAIL() << "replaced a file held open";
  } catch (const std::system_error& error) {
    const std::string what = error.what();
    EXPECT_TRUE(what.starts_with("MoveFileExW " + vrel::path_text(target) + ": ")) << what;
    EXPECT_EQ(what.find('\r'), std::string::npos) << what;
    EXPECT_NE(what.back(), '\n') << what;
  }
  EXPECT_EQ(read_bytes(target), "old");
  EXPECT_EQ(entries_of(scratch.path()), Names{"live_context.md"});
}

// Readers racing the writer each see one whole version (their holds only delay the
// moves). A reader may find no file at the instant of a move; it never finds a torn one.
TEST(AtomicReplacementRace, ReadersSeeOneWholeVersion) {
  const ScratchDirectory scratch(kScratchPrefix);
  const auto target = scratch.path() / "live_context.md";
  const std::string first(64 * 1024, 'a');
  const std::string second(48 * 1024, 'b');
  vrel::write_file_atomically(target, first);

  std::atomic<int> torn{0};
  std::atomic<int> seen{0};
  {
    // Stopped and joined on every way out of the block, a failed write's exception too.
    const std::jthread reader([&](const std::stop_token& stop) {
      while (!stop.stop_requested()) {
        // A reader that pauses, as real ones do; one that never lets go is the next test's.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::string text;
        try {
          text = read_bytes(target);
        } catch (const std::exception&) {
          continue;
        }
        ++seen;
        if (text != first && text != second) ++torn;
      }
    });
    for (int round = 0; round < 100; ++round) {
      vrel::write_file_atomically(target, round % 2 == 0 ? second : first);
    }
  }
  EXPECT_GT(seen, 0) << "the reader read something";
  EXPECT_EQ(torn, 0) << "of " << seen << " reads";
  EXPECT_EQ(entries_of(scratch.path()), Names{"live_context.md"});
}

struct DirectoryCase {
  const char* name;
  const char* relative;  // the directory to make, under the scratch directory
};
void PrintTo(const DirectoryCase& row, std::ostream* out) {
  *out << row.name;
}

class PrivateDirectories : public testing::TestWithParam<DirectoryCase> {};

TEST_P(PrivateDirectories, AreMadeWithEveryMissingAncestor) {
  const ScratchDirectory scratch(kScratchPrefix);
  const auto directory = scratch.path() / vrel::path_from_text(GetParam().relative);
  vrel::make_private_directories(directory);
  EXPECT_TRUE(std::filesystem::is_directory(directory));
  vrel::make_private_directories(directory);  // an existing one is fine
}

INSTANTIATE_TEST_SUITE_P(Vrel, PrivateDirectories,
                         testing::Values(  // Beside what exists already.
                             DirectoryCase{"one_level", "psyches"},
                             // The context file's directories, none there yet.
                             DirectoryCase{"nested", "psyches/tracked/agents/A"},
                             // A trailing separator adds an empty last component.
                             DirectoryCase{"trailing_separator", "vrelery\\A-psyche\\"},
                             // Non-ASCII components, outside any single code page.
                             DirectoryCase{"non_ascii",
                                           "d\xc3\xa9j\xc3\xa0/\xe6\x96\x87\xe5\xad\x97"}),
                         test_support::CaseName());

// A file where a directory should be: the system's text names what went wrong.
TEST(PrivateDirectoriesFailure, NameTheComponentAndTheSystemReason) {
  const ScratchDirectory scratch(kScratchPrefix);
  write_bytes(scratch.path() / "psyches", "a file");
  try {
    vrel::make_private_directories(scratch.path() / "psyches" / "tracked");
    FAIL() << "made a directory under a file";
  } catch (const std::system_error& error) {
    const std::string what = error.what();
    const std::string call = "CreateDirectoryW " + vrel::path_text(scratch.path() / "psyches");
    EXPECT_TRUE(what.starts_with(call + ": ")) << what;
    EXPECT_GT(what.size(), call.size() + 2) << "the system's message follows";
    EXPECT_EQ(what.find('\r'), std::string::npos) << what;
  }
}

}  // namespace
}  // namespace vrel_windows_test
