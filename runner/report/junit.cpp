/*
 * Renders a run as JUnit XML in two stages. Each finished entry becomes one string, kept with the
 * verdict, round and position it is later counted and sorted by. A document then builds only a
 * head and a tail, and points to those strings for what lies between. Both ways of reading the
 * document go through pieces(), so the written pieces and the joined text hold the same bytes.
 */
#include "runner/report/junit.h"

#include <fmt/format.h>

#include <algorithm>
#include <tuple>

#include "runner/report/report_label.h"
#include "runner/report/text_escape.h"

namespace runner {
namespace {

std::size_t count(const std::vector<JunitTestcase>& testcases, Verdict verdict) {
  return static_cast<std::size_t>(
      std::count_if(testcases.begin(), testcases.end(),
                    [verdict](const JunitTestcase& t) { return t.verdict == verdict; }));
}

// Without a line break, find gives npos and substr returns the whole text.
std::string_view first_line(std::string_view text) {
  return text.substr(0, text.find('\n'));
}

// The texts attached for STREAM, each after a line with its name (the entry's notice lines
// first, on standard error), as one element; nothing when there are none.
std::string output_element(const EntryResult& outcome, TextStream stream,
                           std::string_view element) {
  std::string text;
  if (stream == TextStream::err) {
    for (const std::string& notice : notice_lines(outcome)) text += notice + '\n';
  }
  for (const EntryText& attached : outcome.texts) {
    if (attached.stream != stream) continue;
    text += attached.name + ":\n" + attached.text;
    // Ends each text's last line, so that the next text's name starts on a line of its own.
    if (!text.ends_with('\n')) text += '\n';
  }
  if (text.empty()) return {};
  return fmt::format("      <{0}>{1}</{0}>\n", element, xml_text(text));
}

// The elements inside a <testcase>, if any.
std::string testcase_body(const EntryResult& outcome) {
  // An empty result makes testcase() close the element at once. An entry that passed keeps its
  // standard error but not its standard output; one that failed keeps both.
  switch (outcome.verdict) {
    case Verdict::ok:
      return output_element(outcome, TextStream::err, "system-err");
    case Verdict::ignored: {
      std::string_view reason = ignore_reason(outcome);
      if (reason.empty()) return "      <skipped/>\n";
      return fmt::format("      <skipped message=\"{}\"/>\n", xml_attribute(reason));
    }
    case Verdict::failed: {
      std::string text = failure_text(outcome);
      // The attribute holds a one-line summary and the element the whole text: "a\nb" gives the
      // message "a" and the body "a\nb".
      return fmt::format("      <failure message=\"{}\">{}</failure>\n",
                         xml_attribute(first_line(text)), xml_text(text)) +
             output_element(outcome, TextStream::out, "system-out") +
             output_element(outcome, TextStream::err, "system-err");
    }
  }
  return {};
}

// The file and line attributes, when the entry knows where it is declared.
std::string location_attributes(const SourceLocation& location) {
  if (location.file.empty()) return {};
  return fmt::format(R"( file="{}" line="{}")", xml_attribute(location.file), location.line);
}

// From round 2 on the name carries its round, so that tools reading the file, which key
// a testcase by its name, keep each round's apart.
std::string testcase_head(const Entry& entry, std::size_t round, const std::string& classname,
                          double seconds) {
  // Round 1 keeps the plain name, so a run without repeats shows no round at all.
  const std::string name = round > 1 ? round_label(entry.name, round) : std::string(entry.name);
  // `classname` goes in as it stands because callers pass it already escaped; escaping it here too
  // would turn "&amp;" into "&amp;amp;". The tag is left open for the caller to end with "/>" or
  // with ">" and a body.
  return fmt::format(R"(    <testcase name="{}" classname="{}"{} time="{:.3f}")",
                     xml_attribute(name), classname, location_attributes(entry.location), seconds);
}

std::string testcase(const EntryResult& outcome, const std::string& classname) {
  std::string head = testcase_head(*outcome.entry, outcome.round, classname, outcome.seconds);
  std::string body = testcase_body(outcome);
  if (body.empty()) return head + "/>\n";
  return fmt::format("{}>\n{}    </testcase>\n", head, body);
}

std::string unfinished_testcase(const UnfinishedEntry& unfinished, const std::string& classname,
                                std::string_view reason) {
  // Shares the head with finished testcases, so an unfinished entry is named and located in the
  // same way.
  return fmt::format(
      "{}>\n      <error message=\"{}\"/>\n    </testcase>\n",
      testcase_head(*unfinished.entry, unfinished.round, classname, unfinished.seconds),
      xml_attribute(reason));
}

// The facts as <property> elements, first inside the testsuite as the schema has it.
std::string properties_element(const std::vector<RunFact>& facts) {
  if (facts.empty()) return {};
  std::string xml = "    <properties>\n";
  for (const RunFact& fact : facts) {
    xml += fmt::format("      <property name=\"{}\" value=\"{}\"/>\n", xml_attribute(fact.name),
                       xml_attribute(fact.text));
  }
  return xml + "    </properties>\n";
}

}  // namespace

// Copies the three values the document needs, so the result does not depend on `outcome` staying
// alive.
JunitTestcase junit_testcase(const EntryResult& outcome, std::string_view program) {
  return {.verdict = outcome.verdict,
          .round = outcome.round,
          .position = outcome.position,
          .xml = testcase(outcome, xml_attribute(program))};
}

JunitDocument::JunitDocument(std::string_view program, const std::vector<JunitTestcase>& testcases,
                             double seconds, const std::vector<UnfinishedEntry>& unfinished,
                             std::string_view reason, const std::vector<std::string>& run_notes,
                             const std::vector<RunFact>& facts) {
  std::string name = xml_attribute(program);
  // The root and its only testsuite carry the same totals. Five finished entries, one failed and
  // one ignored, plus two unfinished give tests 7, failures 1, errors 2, skipped 1.
  std::string counts =
      fmt::format(R"(tests="{}" failures="{}" errors="{}" skipped="{}" time="{:.3f}")",
                  testcases.size() + unfinished.size(), count(testcases, Verdict::failed),
                  unfinished.size(), count(testcases, Verdict::ignored), seconds);
  head_ = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  head_ += fmt::format("<testsuites {}>\n", counts);
  head_ += fmt::format("  <testsuite name=\"{}\" {}>\n", name, counts);
  head_ += properties_element(facts);
  // Only addresses are kept, which spares copying large texts. The caller's vector must therefore
  // neither go away nor reallocate while this document is in use.
  for (const JunitTestcase& testcase : testcases) testcases_.push_back(&testcase);
  std::sort(testcases_.begin(), testcases_.end(),
            [](const JunitTestcase* a, const JunitTestcase* b) {
              // The round decides before the position: round 1, position 9 comes before round 2,
              // position 0.
              return std::tie(a->round, a->position) < std::tie(b->round, b->position);
            });
  // `name` was escaped above, as testcase_head() needs it. These follow the sorted testcases in
  // the order given.
  for (const UnfinishedEntry& entry : unfinished) tail_ += unfinished_testcase(entry, name, reason);
  if (!run_notes.empty()) {
    std::string text;
    for (const std::string& note : run_notes) text += note + '\n';
    tail_ += fmt::format("    <system-err>{}</system-err>\n", xml_text(text));
  }
  tail_ += "  </testsuite>\n</testsuites>\n";
}

// The order here is the order in the file: head, sorted testcases, tail. Three testcases give five
// pieces.
std::vector<std::string_view> JunitDocument::pieces() const {
  std::vector<std::string_view> pieces{head_};
  for (const JunitTestcase* testcase : testcases_) pieces.emplace_back(testcase->xml);
  pieces.emplace_back(tail_);
  return pieces;
}

// Copies the whole report into one string, which pieces() lets a writer avoid.
std::string JunitDocument::text() const {
  std::string text;
  for (std::string_view piece : pieces()) text += piece;
  return text;
}

}  // namespace runner
