/*
 * Builds each JSON object as a bare list of fields, which json_line then closes into one line.
 * Optional fields come from helpers that return either nothing or a fragment starting with its own
 * comma, so a caller can place them straight after another field. The listing is returned as one
 * text, while the reporter writes each event as it arrives.
 */
#include "runner/report_json.h"

#include <fmt/format.h>

#include "runner/text_escape.h"

namespace runner {
namespace {

std::string_view event_name(Verdict verdict) {
  switch (verdict) {
    case Verdict::ok:
      return "ok";
    case Verdict::failed:
      return "failed";
    case Verdict::ignored:
      return "ignored";
  }
  return "";
}

std::string location_field(const SourceLocation& location) {
  if (location.file.empty()) return {};
  return fmt::format(R"(,"location":{})", json_string(fmt::format("{}:{}:{}", location.file,
                                                                  location.line, location.column)));
}

// The failure message or the ignore reason, when there is one.
std::string detail_field(const EntryResult& outcome) {
  if (outcome.verdict == Verdict::failed) {
    return fmt::format(R"(,"message":{})", json_string(failure_text(outcome)));
  }
  std::string_view reason = ignore_reason(outcome);
  // An ignored entry without a reason gets no field, just as one that passed.
  if (outcome.verdict == Verdict::ignored && !reason.empty()) {
    return fmt::format(R"(,"reason":{})", json_string(reason));
  }
  return {};
}

std::string json_line(const std::string& fields) {
  // The doubled braces are literal ones: fields "a":1 become {"a":1,"format_version":1}. The
  // fields must not be empty, or the object would start with a comma.
  return fmt::format("{{{},\"format_version\":1}}\n", fields);
}

}  // namespace

std::string json_listing(const std::vector<SelectedEntry>& entries) {
  std::string text;
  for (const SelectedEntry& selected : entries) {
    const Entry& entry = *selected.entry;
    // The name has no quotes in the format because json_string adds them.
    text += json_line(fmt::format(R"("type":"test","event":"listed","name":{},"ignored":{}{})",
                                  json_string(entry.name), entry.ignored,
                                  location_field(entry.location)));
  }
  text +=
      json_line(fmt::format(R"("type":"suite","event":"listed","test_count":{})", entries.size()));
  return text;
}

void JsonReporter::write_line(const std::string& fields) {
  write_report(out_, json_line(fields));
}

void JsonReporter::run_started(std::size_t test_count) {
  write_line(fmt::format(R"("type":"suite","event":"started","test_count":{})", test_count));
}

void JsonReporter::entry_finished(const EntryResult& outcome) {
  // Present only when several rounds were asked for, so a single-round report has no such field.
  std::string round = rounds_ > 1 ? fmt::format(R"(,"round":{})", outcome.round) : "";
  write_line(fmt::format(R"("type":"test","event":"{}","name":{}{}{},"exec_time":{:.3f}{})",
                         event_name(outcome.verdict), json_string(outcome.entry->name), round,
                         location_field(outcome.entry->location), outcome.seconds,
                         detail_field(outcome)));
}

void JsonReporter::run_finished(const Summary& summary,
                                const std::vector<EntryResult>& /*outcomes*/) {
  // One failure makes the whole suite "failed"; ignored entries do not, so a run that ignored
  // everything still ends "ok".
  write_line(fmt::format(
      R"("type":"suite","event":"{}","passed":{},"failed":{},"ignored":{},"measured":0,)"
      R"("filtered_out":{},"exec_time":{:.3f})",
      summary.failed > 0 ? "failed" : "ok", summary.passed, summary.failed, summary.ignored,
      summary.filtered_out, summary.seconds));
}

}  // namespace runner
