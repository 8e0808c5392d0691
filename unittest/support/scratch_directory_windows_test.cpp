// The shared scratch directory on Windows: where it is made and how it is named, and that it
// goes with what a test left in it: read-only entries, names the Win32 rules would change
// ("CON", "a."), paths past MAX_PATH, and a link out of it, which is never followed.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "base/path_text.h"
#include "unittest/support/links.h"
#include "unittest/support/scratch_directory.h"

namespace test_support {
namespace {

namespace fs = std::filesystem;

// What the system sees at `path`, without the Win32 name rules.
bool exists_as_is(const std::wstring& path) {
  return GetFileAttributesW((L"\\\\?\\" + path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

void make_directory(const std::wstring& path) {
  ASSERT_TRUE(CreateDirectoryW((L"\\\\?\\" + path).c_str(), nullptr)) << GetLastError();
}

void make_file(const std::wstring& path, DWORD attributes = FILE_ATTRIBUTE_NORMAL) {
  const HANDLE file = CreateFileW((L"\\\\?\\" + path).c_str(), GENERIC_WRITE, 0, nullptr,
                                  CREATE_NEW, attributes, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE) << GetLastError();
  CloseHandle(file);
}

TEST(ScratchDirectoryOnWindows, IsNamedByItsPrefixInTheTemporaryDirectory) {
  wchar_t temporary[MAX_PATH + 1];
  const DWORD length = GetTempPathW(MAX_PATH + 1, temporary);
  ASSERT_NE(length, 0UL);
  // Latin-1, Cyrillic and CJK: no single code page holds them all.
  const fs::path prefix = base::path_from_text("probe t\xc3\xa9st \xd0\x94\xd0\x96 \xe6\x96\x87 ");
  const ScratchDirectory scratch(prefix);
  EXPECT_EQ(scratch.path().parent_path(), fs::path(std::wstring(temporary, length)).parent_path());
  const std::wstring name = scratch.path().filename().native();
  EXPECT_TRUE(name.starts_with(prefix.native())) << base::path_text(name);
  make_file(scratch.path().native() + L"\\file");
  EXPECT_EQ(scratch.entries(), std::vector<std::string>{"file"});
}

// What a test leaves inside its scratch directory before the end.
struct Leftover {
  const char* name;
  std::function<void(const std::wstring& scratch)> apply;
};

const Leftover kLeftovers[] = {
    {"ReadOnlyFile",
     [](const std::wstring& scratch) {
       make_file(scratch + L"\\locked.txt", FILE_ATTRIBUTE_READONLY);
     }},
    {"ReadOnlyDirectoryHoldingAReadOnlyFile",
     [](const std::wstring& scratch) {
       make_directory(scratch + L"\\locked");
       make_file(scratch + L"\\locked\\inside.txt",
                 FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
       SetFileAttributesW((L"\\\\?\\" + scratch + L"\\locked").c_str(), FILE_ATTRIBUTE_READONLY);
     }},
    // Win32 paths would name the console device and "a" instead.
    {"DeviceNameAndTrailingDot",
     [](const std::wstring& scratch) {
       make_directory(scratch + L"\\CON");
       make_file(scratch + L"\\CON\\a.");
       make_file(scratch + L"\\a.");
     }},
    {"PathPastMaxPath",
     [](const std::wstring& scratch) {
       std::wstring path = scratch;
       for (int i = 0; i < 4; ++i) {
         path += L"\\" + std::wstring(100, static_cast<wchar_t>(L'a' + i));
         make_directory(path);
       }
       make_file(path + L"\\deep.txt");
     }},
};

void PrintTo(const Leftover& leftover, std::ostream* out) {
  *out << leftover.name;
}

class ScratchDirectoryRemoval : public testing::TestWithParam<Leftover> {};

TEST_P(ScratchDirectoryRemoval, LeavesNothingBehind) {
  std::wstring removed;
  {
    const ScratchDirectory scratch;
    removed = scratch.path().native();
    GetParam().apply(removed);
    ASSERT_FALSE(HasFatalFailure());
  }
  EXPECT_FALSE(exists_as_is(removed)) << base::path_text(removed);
}

INSTANTIATE_TEST_SUITE_P(Leftovers, ScratchDirectoryRemoval, testing::ValuesIn(kLeftovers),
                         [](const testing::TestParamInfo<Leftover>& row) {
                           return std::string(row.param.name);
                         });

// Wine makes no junction (the test skips there).
TEST(ScratchDirectoryRemoval, TakesAJunctionOutAsItselfAndLeavesItsTarget) {
  const ScratchDirectory outside("scratch-link-target-");
  make_file(outside.path().native() + L"\\kept.txt");
  fs::path link;
  {
    const ScratchDirectory scratch;
    link = scratch.path() / "out";
    if (!test_support::make_junction(link, outside.path())) {
      GTEST_SKIP() << "no junction can be made here";
    }
  }
  EXPECT_FALSE(exists_as_is(link.native()));
  EXPECT_TRUE(exists_as_is(outside.path().native() + L"\\kept.txt"));
}

}  // namespace
}  // namespace test_support
