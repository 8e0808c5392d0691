// What the robustness tests read from a JUnit file a suite left behind: its counts and how
// many test cases of each kind it holds, and whether an XML parser takes it as a whole.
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
  std::optional<JunitCounts> counts;  // the <testsuites> element's; none if it has none
  std::size_t testcases = 0;          // <testcase> elements
  std::size_t skipped_cases = 0;      // <skipped> elements
  bool ends_whole = false;            // the text ends with the closing tag and its newline
};

JunitFile read_junit(const std::string& text);

// How many times `needle` occurs in `text`.
std::size_t occurrences(std::string_view text, std::string_view needle);

// An empty string if python3's XML parser reads the file whole (or there is no python3 to
// ask), else what the parser said.
std::string xml_parse_error(const std::filesystem::path& file);

}  // namespace robustness
