// JSON and XML escaping of arbitrary bytes: what is escaped, what is replaced by U+FFFD.
#include "runner/report/text_escape.h"

#include <gtest/gtest.h>

#include <string>

#include "unittest/runner/run_capture.h"
#include "unittest/support/case_name.h"

namespace runner_test {
namespace {

using test_support::CaseName;
using test_support::PrintTo;  // found by argument lookup for this file's table rows

using namespace std::string_literals;

// Each row gives one byte string and the output expected from json_string, xml_text and
// xml_attribute, so the three are held to the same view of what is valid UTF-8. They agree on
// malformed input and differ over quotes, markup, whitespace controls and the other control
// characters.
const std::string kFffd = "\xEF\xBF\xBD";  // U+FFFD in UTF-8

struct EscapeCase {
  std::string description;
  std::string input;
  std::string json;  // without the quotes
  std::string xml_text;
  std::string xml_attribute;
};

class EscapeTest : public testing::TestWithParam<EscapeCase> {};

TEST_P(EscapeTest, EscapesForEachFormat) {
  const EscapeCase& c = GetParam();
  // json_string adds the surrounding quotes itself, while xml_attribute gives only the value's
  // content, so only the JSON expectation is wrapped.
  EXPECT_EQ(runner::json_string(c.input), '"' + c.json + '"');
  EXPECT_EQ(runner::xml_text(c.input), c.xml_text);
  EXPECT_EQ(runner::xml_attribute(c.input), c.xml_attribute);
}

// An XML parser turns a literal CR into LF, and a literal tab or LF in an attribute into a space,
// hence the numeric references. The NUL row needs the s suffix, as a plain literal would end at
// the NUL. Malformed bytes are replaced once per longest prefix that could still begin a
// character: E2 82 gives one U+FFFD, but A0 cannot follow ED, so ED A0 80 gives three, and F4 90
// 80 80 gives four.
INSTANTIATE_TEST_SUITE_P(
    Table, EscapeTest,
    testing::Values(
        EscapeCase{"plain text is kept", "abc 123", "abc 123", "abc 123", "abc 123"},
        EscapeCase{"quotes and backslash", R"(a"b\c')", R"(a\"b\\c')", R"(a"b\c')",
                   R"(a&quot;b\c&apos;)"},
        EscapeCase{"markup", "<a&b>", "<a&b>", "&lt;a&amp;b&gt;", "&lt;a&amp;b&gt;"},
        EscapeCase{"tab LF CR", "\t\n\r", R"(\t\n\r)", "\t\n&#13;", "&#9;&#10;&#13;"},
        // XML 1.0 has no reference for these: a visible escape, nothing after it lost.
        EscapeCase{"other control characters", "\x01\b\f\x1b\x1f", R"(\u0001\b\f\u001b\u001f)",
                   R"(\u{1}\u{8}\u{c}\u{1b}\u{1f})", R"(\u{1}\u{8}\u{c}\u{1b}\u{1f})"},
        EscapeCase{"NUL", "a\0b"s, R"(a\u0000b)", R"(a\u{0}b)", R"(a\u{0}b)"},
        EscapeCase{"DEL is allowed everywhere", "\x7f", "\x7f", "\x7f", "\x7f"},
        EscapeCase{"valid multibyte characters are kept", "\xC3\xA9\xE2\x82\xAC\xF0\x9D\x84\x9E",
                   "\xC3\xA9\xE2\x82\xAC\xF0\x9D\x84\x9E", "\xC3\xA9\xE2\x82\xAC\xF0\x9D\x84\x9E",
                   "\xC3\xA9\xE2\x82\xAC\xF0\x9D\x84\x9E"},
        EscapeCase{"U+FFFE and U+FFFF are valid UTF-8 but not XML", "\xEF\xBF\xBE\xEF\xBF\xBF",
                   "\xEF\xBF\xBE\xEF\xBF\xBF", R"(\u{fffe}\u{ffff})", R"(\u{fffe}\u{ffff})"},
        EscapeCase{"lone continuation byte", "a\x80z", "a" + kFffd + "z", "a" + kFffd + "z",
                   "a" + kFffd + "z"},
        EscapeCase{"invalid lead byte", "\xF8", kFffd, kFffd, kFffd},
        EscapeCase{"truncated sequence, replaced once", "\xE2\x82", kFffd, kFffd, kFffd},
        EscapeCase{"overlong encoding", "\xC0\xAF", kFffd + kFffd, kFffd + kFffd, kFffd + kFffd},
        EscapeCase{"encoded surrogate", "\xED\xA0\x80", kFffd + kFffd + kFffd,
                   kFffd + kFffd + kFffd, kFffd + kFffd + kFffd},
        EscapeCase{"beyond U+10FFFF", "\xF4\x90\x80\x80", kFffd + kFffd + kFffd + kFffd,
                   kFffd + kFffd + kFffd + kFffd, kFffd + kFffd + kFffd + kFffd}),
    CaseName());

}  // namespace
}  // namespace runner_test
