// What the robustness tests read from a JUnit file a suite left behind: its counts and how
// many test cases of each kind it holds, and whether an XML parser takes it as a whole; and
// the checks every file that an interrupted suite leaves must pass.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace robustness {

struct JunitCounts {
  std::size_t tests = 0;
  std::size_t failures = 0;
  std::size_t errors = 0;
  std::size_t skipped = 0;
};

struct JunitFile {
  std::string text;
  std::optional<JunitCounts> counts;  // the <testsuites> element's; none if it has none
  std::size_t testcases = 0;          // <testcase> elements
  std::size_t skipped_cases = 0;      // <skipped> elements
  bool ends_whole = false;            // the text ends with the closing tag and its newline
};

JunitFile read_junit(const std::string& text);

// How many times `needle` occurs in `text`.
std::size_t occurrences(std::string_view text, std::string_view needle);

// The JUnit file a suite left at `path` when it was interrupted (by a signal, or by a report
// stream that failed), read into `file`, with GoogleTest failures for what every such file
// must be: the only entry of its directory (no temporary left beside it), whole, read by an
// XML parser, holding as many test cases and skipped ones as it counts, and each of its errors
// an entry under way, `<error message="ERROR_MESSAGE"/>`. A fatal failure when it has no
// counts: call it within ASSERT_NO_FATAL_FAILURE, after which file.counts holds them.
void expect_left_by_interrupt(const std::filesystem::path& path, std::string_view error_message,
                              JunitFile& file);

// An empty string if python3's XML parser reads the file whole (or there is no python3 to
// ask), else what the parser said.
std::string xml_parse_error(const std::filesystem::path& file);

}  // namespace robustness
