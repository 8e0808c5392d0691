// The lossy decoder against hand-worked cases: one U+FFFD per maximal ill-formed
// subsequence, valid text untouched.
#include "vrel/utf8.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "unittest/support/case_name.h"

namespace {

struct DecodeCase {
  const char* name;
  std::string bytes;
  std::string text;
};
void PrintTo(const DecodeCase& row, std::ostream* out) {
  *out << row.name;
}

class DecodeUtf8Lossy : public testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeUtf8Lossy, ReplacesEachMaximalIllFormedSubsequence) {
  EXPECT_EQ(vrel::decode_utf8_lossy(GetParam().bytes), GetParam().text);
}

const std::string R = "\xef\xbf\xbd";  // U+FFFD

INSTANTIATE_TEST_SUITE_P(
    Vrel, DecodeUtf8Lossy,
    testing::Values(
        DecodeCase{"ascii", "plain text\n", "plain text\n"},
        DecodeCase{"nul_is_valid", std::string("a\0b", 3), std::string("a\0b", 3)},
        DecodeCase{"every_length", "\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80",
                   "\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"},
        DecodeCase{"edges_of_the_range", "\xed\x9f\xbf \xee\x80\x80 \xf4\x8f\xbf\xbf",
                   "\xed\x9f\xbf \xee\x80\x80 \xf4\x8f\xbf\xbf"},
        DecodeCase{"lone_continuation", "a\x80z", "a" + R + "z"},
        DecodeCase{"invalid_lead_bytes", "\xc0\xc1\xf5\xff", R + R + R + R},
        // Overlong forms: the lead cannot start them, so each byte is its own subsequence.
        DecodeCase{"overlong_two_byte", "\xc0\xaf", R + R},
        DecodeCase{"overlong_three_byte", "\xe0\x80\xaf", R + R + R},
        DecodeCase{"surrogate", "\xed\xa0\x80", R + R + R},
        DecodeCase{"above_u10ffff", "\xf4\x90\x80\x80", R + R + R + R},
        // A cut-off sequence is one subsequence, however much of it is there.
        DecodeCase{"cut_three_byte", "\xe2\x82x", R + "x"},
        DecodeCase{"cut_four_byte_at_end", "\xf0\x9f\x98", R},
        DecodeCase{"cut_then_new_lead", "\xf0\x9f\xc3\xa9", R + "\xc3\xa9"},
        // Unicode's own example of maximal subparts.
        DecodeCase{"unicode_example", "\x61\xf1\x80\x80\xe1\x80\xc2\x62\x80\x63\x80\xbf\x64",
                   "a" + R + R + R + "b" + R + "c" + R + R + "d"}),
    test_support::CaseName());

}  // namespace
