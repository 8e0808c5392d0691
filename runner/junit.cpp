/*
 * Builds the JUnit report as one string from nested pieces. The longer junit_xml writes the
 * header, counts and facts, then calls testcase for each outcome and unfinished_testcase for each
 * entry cut short; both take their opening tag from testcase_head. testcase_body picks the child
 * elements by verdict, and output_element joins the texts of one stream. No state is kept between
 * calls. Pieces are joined as they are, so text must be escaped exactly once, by the helper that
 * places it.
 */
#include "runner/junit.h"

#include <fmt/format.h>

#include <algorithm>

#include "runner/text_escape.h"

namespace runner {
namespace {

// count_if gives a signed number that is never negative, so the cast keeps its value.
std::size_t count(const std::vector<EntryResult>& outcomes, Verdict verdict) {
  return static_cast<std::size_t>(
      std::count_if(outcomes.begin(), outcomes.end(),
                    [verdict](const EntryResult& o) { return o.verdict == verdict; }));
}

// Without a newline, find gives npos and substr keeps the whole text. The result is a view into
// TEXT, which must outlive it.
std::string_view first_line(std::string_view text) {
  return text.substr(0, text.find('\n'));
}

// The texts attached for STREAM, each after a line with its name (the entry's notices first,
// on standard error), as one element; nothing when there are none.
std::string output_element(const EntryResult& outcome, TextStream stream,
                           std::string_view element) {
  std::string text;
  if (stream == TextStream::err) {
    for (const std::string& notice : outcome.notices) text += notice + '\n';
  }
  for (const EntryText& attached : outcome.texts) {
    if (attached.stream != stream) continue;
    text += attached.name + ":\n" + attached.text;
    // Keeps the next name on a line of its own: name "log" with text "a" gives "log:\na\n". An
    // empty text adds nothing here, since the name's line already ends in a newline.
    if (!text.ends_with('\n')) text += '\n';
  }
  // An attachment with an empty text still makes an element, because its name line is there.
  if (text.empty()) return {};
  return fmt::format("      <{0}>{1}</{0}>\n", element, xml_text(text));
}

// The elements inside a <testcase>, if any.
std::string testcase_body(const EntryResult& outcome) {
  switch (outcome.verdict) {
    case Verdict::ok:
      return output_element(outcome, TextStream::err, "system-err");
    case Verdict::ignored: {
      std::string_view reason = ignore_reason(outcome);
      if (reason.empty()) return "      <skipped/>\n";
      return fmt::format("      <skipped message=\"{}\"/>\n", xml_attribute(reason));
    }
    case Verdict::failed: {
      // Held in a local because first_line returns a view into it. The message attribute gets the
      // first line, the element's content the whole text.
      std::string text = failure_text(outcome);
      return fmt::format("      <failure message=\"{}\">{}</failure>\n",
                         xml_attribute(first_line(text)), xml_text(text)) +
             output_element(outcome, TextStream::out, "system-out") +
             output_element(outcome, TextStream::err, "system-err");
    }
  }
  // Reached only by a value outside the enumerators. Leaving out a default lets the compiler warn
  // when a verdict is added and not handled.
  return {};
}

// The file and line attributes, when the entry knows where it is declared.
std::string location_attributes(const SourceLocation& location) {
  if (location.file.empty()) return {};
  // The leading space lets the result follow the classname attribute directly, and an empty result
  // leaves no gap.
  return fmt::format(R"( file="{}" line="{}")", xml_attribute(location.file), location.line);
}

// CLASSNAME must come already escaped, unlike the entry's name. The tag is left open: the caller
// adds "/>" or ">" and the content.
std::string testcase_head(const Entry& entry, const std::string& classname, double seconds) {
  return fmt::format(R"(    <testcase name="{}" classname="{}"{} time="{:.3f}")",
                     xml_attribute(entry.name), classname, location_attributes(entry.location),
                     seconds);
}

std::string testcase(const EntryResult& outcome, const std::string& classname) {
  std::string head = testcase_head(*outcome.entry, classname, outcome.seconds);
  std::string body = testcase_body(outcome);
  if (body.empty()) return head + "/>\n";
  return fmt::format("{}>\n{}    </testcase>\n", head, body);
}

std::string unfinished_testcase(const UnfinishedEntry& unfinished, const std::string& classname,
                                std::string_view reason) {
  return fmt::format("{}>\n      <error message=\"{}\"/>\n    </testcase>\n",
                     testcase_head(*unfinished.entry, classname, unfinished.seconds),
                     xml_attribute(reason));
}

// The facts as <property> elements, first inside the testsuite as the schema has it.
std::string properties_element(const std::vector<RunFact>& facts) {
  // An empty properties element is avoided altogether.
  if (facts.empty()) return {};
  std::string xml = "    <properties>\n";
  for (const RunFact& fact : facts) {
    xml += fmt::format("      <property name=\"{}\" value=\"{}\"/>\n", xml_attribute(fact.name),
                       xml_attribute(fact.text));
  }
  return xml + "    </properties>\n";
}

}  // namespace

std::string junit_xml(std::string_view program, const std::vector<EntryResult>& outcomes,
                      double seconds, const std::vector<std::string>& run_notes,
                      const std::vector<RunFact>& facts) {
  // The two empty arguments select the longer overload: no unfinished entries, so errors is 0 and
  // the empty reason is never written.
  return junit_xml(program, outcomes, seconds, {}, {}, run_notes, facts);
}

std::string junit_xml(std::string_view program, const std::vector<EntryResult>& outcomes,
                      double seconds, const std::vector<UnfinishedEntry>& unfinished,
                      std::string_view reason, const std::vector<std::string>& run_notes,
                      const std::vector<RunFact>& facts) {
  // Escaped once here, then used both as the suite's name and as each testcase's classname.
  std::string name = xml_attribute(program);
  // Unfinished entries are not among the outcomes, so they are added to the total. With 5
  // outcomes, one failed and one ignored, and 2 unfinished: tests 7, failures 1, errors 2, skipped
  // 1. There is one suite, so both enclosing elements carry the same counts.
  std::string counts =
      fmt::format(R"(tests="{}" failures="{}" errors="{}" skipped="{}" time="{:.3f}")",
                  outcomes.size() + unfinished.size(), count(outcomes, Verdict::failed),
                  unfinished.size(), count(outcomes, Verdict::ignored), seconds);
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  xml += fmt::format("<testsuites {}>\n", counts);
  xml += fmt::format("  <testsuite name=\"{}\" {}>\n", name, counts);
  xml += properties_element(facts);
  for (const EntryResult* outcome : in_catalogue_order(outcomes)) xml += testcase(*outcome, name);
  for (const UnfinishedEntry& entry : unfinished) xml += unfinished_testcase(entry, name, reason);
  if (!run_notes.empty()) {
    std::string text;
    for (const std::string& note : run_notes) text += note + '\n';
    xml += fmt::format("    <system-err>{}</system-err>\n", xml_text(text));
  }
  xml += "  </testsuite>\n</testsuites>\n";
  return xml;
}

}  // namespace runner
