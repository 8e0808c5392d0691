#include "runner/report/report_github.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <system_error>
#include <utility>

#include "base/utf8.h"
#include "runner/report/report_label.h"
#include "runner/touch_file.h"

namespace runner {
namespace {

// A failure's lines the summary shows, and how long each may be.
constexpr std::size_t kSummaryLines = 20;
constexpr std::size_t kSummaryLineBytes = 300;
// Room kept at the summary's end for the line that counts what was left out.
constexpr std::size_t kSummaryReserve = 256;

// TEXT as lossy UTF-8, each character passed through ESCAPE, cut on a whole character so
// that the result is at most LIMIT bytes.
template <typename Escape>
std::string escaped_within(std::string_view text, std::size_t limit, const Escape& escape) {
  const std::string decoded = base::decode_utf8_lossy(text);
  std::string out;
  for (std::string_view rest = decoded; !rest.empty();) {
    const std::size_t length = std::max<std::size_t>(base::next_utf8_sequence(rest).length, 1);
    const std::string piece = escape(rest.substr(0, length));
    if (out.size() + piece.size() > limit) break;
    out += piece;
    rest.remove_prefix(length);
  }
  return out;
}

std::string command_escape(std::string_view character, bool property) {
  if (character.size() != 1) return std::string(character);
  switch (character[0]) {
    case '%':
      return "%25";
    case '\r':
      return "%0D";
    case '\n':
      return "%0A";
    case ':':
      return property ? "%3A" : ":";
    case ',':
      return property ? "%2C" : ",";
    default:
      return std::string(character);
  }
}

// Markdown text that shows as it is and still reads well raw (in a log, a notification):
// line ends as spaces, and backslash-escaped only what Markdown would take for markup
// (emphasis, code, a link, HTML, a table cell) and, at its start, what would begin a
// heading or a list.
std::string markdown_text(std::string_view text, std::size_t limit) {
  std::string out = escaped_within(text, limit, [](std::string_view character) -> std::string {
    if (character.size() != 1) return std::string(character);
    const char c = character[0];
    if (c == '\n' || c == '\r') return " ";
    if (std::string_view("\\`*_[]<>|").find(c) != std::string_view::npos) {
      return std::string{'\\', c};
    }
    return std::string(character);
  });
  if (!out.empty() && std::string_view("#+-").find(out.front()) != std::string_view::npos) {
    out.insert(0, 1, '\\');
  }
  const std::size_t digits = out.find_first_not_of("0123456789");
  if (digits != 0 && digits != std::string::npos && out[digits] == '.') {
    out.insert(digits, 1, '\\');  // "1. " would begin a numbered list
  }
  return out;
}

// A fenced block that TEXT cannot close: its fence is longer than any run of backticks in it.
std::string fenced(std::string_view text) {
  std::size_t longest = 0;
  for (std::size_t run = 0; const char c : text) {
    run = c == '`' ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  const std::string fence(std::max<std::size_t>(3, longest + 1), '`');
  std::string block = fence + "text\n" + std::string(text);
  if (!block.ends_with('\n')) block += '\n';
  return block + fence + "\n";
}

// A failure's first lines, each cut to a whole character, lossy UTF-8.
std::string first_lines(std::string_view message) {
  std::string lines;
  for (std::size_t count = 0; count < kSummaryLines && !message.empty(); ++count) {
    const std::size_t end = message.find('\n');
    const std::string_view line = message.substr(0, end);
    lines += escaped_within(line, kSummaryLineBytes, [](std::string_view c) {
      return c == "\r" ? std::string() : std::string(c);
    });
    lines += '\n';
    if (end == std::string_view::npos) break;
    message.remove_prefix(end + 1);
  }
  return lines;
}

// The files a failure attached ([[ATTACHMENT|PATH]] lines in its texts).
std::vector<std::string> attached_files(const EntryResult& result) {
  constexpr std::string_view kOpen = "[[ATTACHMENT|";
  std::vector<std::string> files;
  for (const EntryText& text : result.texts) {
    for (std::size_t at = text.text.find(kOpen); at != std::string::npos;
         at = text.text.find(kOpen, at + 1)) {
      const std::size_t start = at + kOpen.size();
      const std::size_t end = text.text.find("]]", start);
      if (end == std::string::npos) break;
      files.push_back(text.text.substr(start, end - start));
    }
  }
  return files;
}

std::string_view verdict_cell(Verdict verdict) {
  switch (verdict) {
    case Verdict::ok:
      return "ok";
    case Verdict::failed:
      return "**FAILED**";
    case Verdict::ignored:
      return "ignored";
  }
  return "";
}

// A failure's heading, location, first lines and attached files.
std::string failure_block(std::string_view name, const Entry& entry, std::string_view lines,
                          const std::vector<std::string>& attached) {
  std::string block = fmt::format("\n#### {}\n\n", markdown_text(name, 300));
  if (const std::string where = location_text(entry.location); !where.empty()) {
    block += markdown_text(where, 300) + "\n\n";
  }
  block += fenced(lines);
  if (!attached.empty()) {
    block += "\nWhole outputs:\n";
    for (const std::string& file : attached) block += "- " + markdown_text(file, 1024) + "\n";
  }
  return block;
}

// At most LIMIT bytes of TEXT, not cutting a UTF-8 sequence.
std::string_view utf8_prefix(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return text;
  std::size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0U) == 0x80U) --end;
  return text.substr(0, end);
}

// The line after LABEL's last line in MESSAGE ("\nobserved: X"): X; empty when none.
std::string_view labelled_line(std::string_view message, std::string_view label) {
  const std::size_t at = message.rfind(label);
  if (at == std::string_view::npos) return {};
  const std::string_view rest = message.substr(at + label.size());
  return rest.substr(0, rest.find('\n'));
}

// What an annotation's one line says of a failure: the message's first line, then the
// compared values when it ends with them (EqualityFailure), which a first line quoting an
// output would otherwise leave out.
std::string annotation_line(std::string_view message) {
  const std::string_view first = utf8_prefix(message.substr(0, message.find('\n')), 1536);
  std::string line = first.empty() ? std::string("failed") : std::string(first);
  const std::string_view observed = utf8_prefix(labelled_line(message, "\nobserved: "), 200);
  const std::string_view expected = utf8_prefix(labelled_line(message, "\nexpected: "), 200);
  if (message.find('\n') != std::string_view::npos && (!observed.empty() || !expected.empty())) {
    line += fmt::format(" (observed: {}, expected: {})", observed, expected);
  }
  return line;
}

}  // namespace

std::string github_message(std::string_view text) {
  return escaped_within(text, kAnnotationTextBytes,
                        [](std::string_view c) { return command_escape(c, false); });
}

std::string github_property(std::string_view text) {
  return escaped_within(text, kAnnotationTextBytes,
                        [](std::string_view c) { return command_escape(c, true); });
}

std::string github_annotation(std::string_view kind, std::string_view file, unsigned line,
                              std::string_view title, std::string_view message) {
  std::string properties;
  if (!file.empty()) properties = fmt::format("file={},line={}", github_property(file), line);
  if (!title.empty()) {
    properties += fmt::format("{}title={}", properties.empty() ? "" : ",", github_property(title));
  }
  return fmt::format("::{}{}{}::{}\n", kind, properties.empty() ? "" : " ", properties,
                     github_message(message));
}

GithubReporter::GithubReporter(std::ostream& out, GithubOptions options, std::string program)
    : out_(out), options_(std::move(options)), program_(std::move(program)) {}

void GithubReporter::run_started(std::size_t /*test_count*/, const std::vector<RunFact>& facts) {
  facts_ = facts;
}

void GithubReporter::entry_finished(const EntryResult& result) {
  const Entry& entry = *result.entry;
  const bool first_failure = std::none_of(rows_.begin(), rows_.end(), [&](const Row& row) {
    return row.entry == &entry && row.verdict == Verdict::failed;
  });
  Row row{&entry, result.round, result.verdict, result.seconds, {}, {}};
  if (result.verdict == Verdict::failed) {
    row.first_lines = first_lines(result.message);
    row.attached = attached_files(result);
    if (first_failure) {
      annotations_ += github_annotation("error", entry.location.file, entry.location.line,
                                        entry.name, annotation_line(result.message));
    }
  }
  for (const std::string& notice : notice_lines(result)) {
    annotations_ +=
        github_annotation("warning", entry.location.file, entry.location.line, entry.name, notice);
  }
  rows_.push_back(std::move(row));
}

void GithubReporter::run_finished(const Summary& summary) {
  if (options_.annotate) {
    std::string text = annotations_;
    for (const std::string& note : run_notes())
      text += github_annotation("warning", {}, 0, {}, note);
    if (!text.empty()) write_report(out_, text);
  }
  append_summary(summary.failed > 0 ? "FAILED" : "ok", summary);
}

void GithubReporter::run_interrupted(std::string_view reason, const RunTally& tally) {
  Summary summary{.passed = tally.passed,
                  .failed = tally.failed,
                  .ignored = tally.ignored,
                  .filtered_out = 0,
                  .seconds = tally.seconds()};
  try {
    append_summary(reason.empty() ? "interrupted" : reason, summary);
  } catch (...) {
    // The process is ending; the console says why.
  }
}

void GithubReporter::append_summary(std::string_view verdict, const Summary& summary) const {
  if (!options_.step_summary) return;
  try {
    append_to_file(*options_.step_summary, step_summary(verdict, summary));
  } catch (const std::system_error& error) {
    throw ReportWriteError(error.code(), fmt::format("writing {} failed", *options_.step_summary));
  }
}

std::string GithubReporter::row_name(const Row& row) {
  if (row.round <= 1) return std::string(row.entry->name);
  return round_label(row.entry->name, row.round);
}

// The table of entries, then each failure's block: the failures get the room they need up
// to half the bound before the table takes what is left, and what does not fit is counted.
std::string GithubReporter::step_summary(std::string_view verdict, const Summary& summary) const {
  std::string text =
      fmt::format("### {}: {}\n\n", markdown_text(program_, 200), markdown_text(verdict, 300));
  text +=
      fmt::format("{} passed; {} failed; {} ignored; {} filtered out; {:.2f} s\n\n", summary.passed,
                  summary.failed, summary.ignored, summary.filtered_out, summary.seconds);
  for (const RunFact& fact : facts_) {
    text += fmt::format("- {}: {}\n", markdown_text(fact_label(fact.name), 100),
                        markdown_text(fact.text, 1024));
  }
  if (!facts_.empty()) text += '\n';
  text += "| Entry | Verdict | Time |\n|---|---|---|\n";

  const std::size_t budget = kStepSummaryBytes - kSummaryReserve;
  std::vector<std::string> failures;
  std::size_t failures_size = 0;
  for (const Row& row : rows_) {
    if (row.verdict != Verdict::failed) continue;
    failures.push_back(failure_block(row_name(row), *row.entry, row.first_lines, row.attached));
    failures_size += failures.back().size();
  }
  const std::size_t table_budget = budget - std::min(failures_size, budget / 2);
  std::size_t rows_left_out = 0;
  for (const Row& row : rows_) {
    const std::string line =
        fmt::format("| {} | {} | {:.2f} s |\n", markdown_text(row_name(row), 300),
                    verdict_cell(row.verdict), row.seconds);
    if (text.size() + line.size() > table_budget) {
      ++rows_left_out;
    } else {
      text += line;
    }
  }
  std::size_t failures_left_out = 0;
  for (const std::string& block : failures) {
    if (text.size() + block.size() > budget) {
      ++failures_left_out;
    } else {
      text += block;
    }
  }
  if (rows_left_out + failures_left_out > 0) {
    text += fmt::format("\n{} rows and {} failures not shown: the summary is kept under {} KiB\n",
                        rows_left_out, failures_left_out, (kStepSummaryBytes + 1) / 1024);
  }
  return text + "\n";
}

}  // namespace runner
