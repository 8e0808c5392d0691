// Windows: UTF-8 to UTF-16 and back, paths as UTF-8, and the errors of Win32 calls.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "base/path_text.h"
#include "base/unique_handle.h"
#include "base/wide_text.h"
#include "base/windows_error.h"

namespace {

// Each row is checked in both directions, so its two texts must be exact counterparts. Ill-formed
// input does not survive a round trip and has its own test.
struct Conversion {
  std::string_view utf8;
  std::wstring_view utf16;
};

// The last row passes its length, 3, because a view built from a bare literal ends at the first
// NUL and would hold just "a".
const Conversion kConversions[] = {
    {"", L""},                                    // nothing at all
    {"plain", L"plain"},                          // ASCII
    {"psych\xC3\xA9", L"psych\u00E9"},            // two-byte sequence
    {"\xE2\x82\xAC", L"\u20AC"},                  // three-byte sequence
    {"\xF0\x9F\x93\x81", L"\U0001F4C1"},          // four bytes: a surrogate pair
    {std::string_view("a\0b", 3), {L"a\0b", 3}},  // NUL inside stays
};

TEST(WideText, ConvertsBothWays) {
  for (const Conversion& c : kConversions) {
    EXPECT_EQ(base::widen(c.utf8), c.utf16);
    EXPECT_EQ(base::narrow(c.utf16), c.utf8);
  }
}

TEST(WideText, IllFormedInputBecomesReplacementCharacters) {
  // The byte 0xFF occurs nowhere in valid UTF-8.
  EXPECT_EQ(base::widen("a\xFF"), L"a\uFFFD");
  EXPECT_EQ(base::narrow(std::wstring(1, wchar_t{0xD800})), "\xEF\xBF\xBD");  // lone surrogate
}

TEST(PathText, IsUtf8WithBackslashes) {
  const std::filesystem::path path = std::filesystem::path(L"C:\\temp") / L"psych\u00E9";
  EXPECT_EQ(base::path_text(path), "C:\\temp\\psych\xC3\xA9");
  EXPECT_EQ(base::path_from_text("C:\\temp\\psych\xC3\xA9"), path);
}

TEST(WindowsError, NamesTheCallAndGivesTheSystemsMessage) {
  try {
    base::throw_windows_error(ERROR_FILE_NOT_FOUND, "CreateFileW", "C:\\nowhere");
    FAIL() << "no exception";
  } catch (const std::system_error& error) {
    EXPECT_EQ(error.code().value(), ERROR_FILE_NOT_FOUND);
    // Categories are compared by address: the same number in another category would be a different
    // error.
    EXPECT_EQ(&error.code().category(), &base::windows_category());
    const std::string message = base::windows_error_message(ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(message.empty());
    EXPECT_NE(message.back(), '\n') << "the system's line end is cut off";
    EXPECT_EQ(std::string(error.what()), "CreateFileW C:\\nowhere: " + message);
  }
}

TEST(UniqueHandle, ClosesAndTreatsBothNoHandleValuesAsEmpty) {
  EXPECT_FALSE(base::UniqueHandle());
  EXPECT_FALSE(base::UniqueHandle(INVALID_HANDLE_VALUE));
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(event, nullptr);
  HANDLE copy = nullptr;
  // The copy keeps the event object alive past the owner's scope, so the query below fails because
  // of the closed handle value alone. No owner holds the copy, hence the CloseHandle at the end.
  ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), event, GetCurrentProcess(), &copy, 0, FALSE,
                              DUPLICATE_SAME_ACCESS));
  { const base::UniqueHandle owned(event); }
  DWORD flags = 0;
  EXPECT_FALSE(GetHandleInformation(event, &flags)) << "closed by its owner";
  CloseHandle(copy);
}

}  // namespace
