/*
 * Reads a JUnit report by searching its text, and checks one left by an interrupted run.
 * expect_left_by_interrupt loads the file through read_junit, then holds the totals declared in
 * the root element against the elements found in the text. Real XML parsing happens only in
 * xml_parse_error, in a python3 child process.
 */
#include "junit_file.h"

#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <vector>

#include "unittest/support/child.h"
#include "unittest/support/read_file.h"

namespace robustness {

std::size_t occurrences(std::string_view text, std::string_view needle) {
  std::size_t count = 0;
  // Resumes past the whole match, so overlaps are not counted ("aa" occurs once in "aaa"); an
  // empty needle would never advance.
  for (std::size_t at = text.find(needle); at != std::string_view::npos;
       at = text.find(needle, at + needle.size())) {
    ++count;
  }
  return count;
}

JunitFile read_junit(const std::string& text) {
  JunitFile file;
  file.text = text;
  static const std::regex kCounts(
      R"re(<testsuites tests="(\d+)" failures="(\d+)" errors="(\d+)" skipped="(\d+)")re");
  if (std::smatch match; std::regex_search(text, match, kCounts)) {
    file.counts = JunitCounts{std::stoul(match[1]), std::stoul(match[2]), std::stoul(match[3]),
                              std::stoul(match[4])};
  }
  // The opening "<" keeps the root element's skipped="N" attribute out of the second count.
  file.testcases = occurrences(text, "<testcase ");
  file.skipped_cases = occurrences(text, "<skipped");
  file.ends_whole = text.ends_with("</testsuites>\n");
  return file;
}

void expect_left_by_interrupt(const std::filesystem::path& path, std::string_view error_message,
                              JunitFile& file) {
  std::vector<std::string> beside;
  for (const auto& entry : std::filesystem::directory_iterator(path.parent_path())) {
    beside.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(beside, std::vector<std::string>{path.filename().string()}) << "a temporary left";
  file = read_junit(test_support::read_file(path));
  const std::string& report = file.text;
  EXPECT_TRUE(file.ends_whole) << report;
  EXPECT_EQ(xml_parse_error(path), "") << report;
  // Fatal, because the checks below dereference counts.
  ASSERT_TRUE(file.counts.has_value()) << report;
  EXPECT_EQ(file.testcases, file.counts->tests) << report;
  EXPECT_EQ(file.skipped_cases, file.counts->skipped) << report;
  const std::string error = "<error message=\"" + std::string(error_message) + "\"/>";
  // Matches the exact element, so an error with another message leaves this count short of the
  // declared one.
  EXPECT_EQ(occurrences(report, error), file.counts->errors) << report;
}

std::string xml_parse_error(const std::filesystem::path& file) {
  const std::string python3 = FDI_PYTHON3;  // empty when the build found none
  if (python3.empty()) return {};
  const test_support::ChildEnd end = test_support::run_child(
      {.argv = {python3, "-c", "import sys, xml.etree.ElementTree as tree; tree.parse(sys.argv[1])",
                file.string()}},
      std::chrono::seconds(20));
  if (end.exit_code == 0) return {};
  // A failure without stderr output still needs a non-empty result, since callers take empty as
  // success.
  return end.err.empty() ? "python3 did not finish" : end.err;
}

}  // namespace robustness
