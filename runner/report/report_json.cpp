/*
 * Turns the run's events into JSON lines on the output stream. Each event method builds only the
 * inside of an object, a string of fields without braces; write_line() puts new run notes before
 * it, adds the braces and the format_version, and hands it all over in one write. Optional fields
 * come from helpers that bring their own leading comma or give nothing, so they can follow a first
 * field without further checks. listing() does not go through write_line() and so carries no run
 * notes.
 */
#include "runner/report/report_json.h"

#include <fmt/format.h>

#include <cstdint>

#include "runner/datum.h"
#include "runner/interrupt_reason.h"
#include "runner/report/text_escape.h"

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

// The leading comma is part of the result, so an entry with no source file leaves out the whole
// field and the caller's line stays valid JSON.
std::string location_field(const SourceLocation& location) {
  if (location.file.empty()) return {};
  return fmt::format(R"(,"location":{})", json_string(location_text(location)));
}

// Appends the failure message and the fields attached to it, or the ignore reason, when
// there is one. Appended, not formatted: a message may quote outputs of tens of mebibytes.
void append_detail_fields(std::string& line, const EntryResult& result) {
  if (result.verdict == Verdict::failed) {
    line += R"(,"message":)";
    // The rerun line is left out of the message because it gets a field of its own below.
    append_json_string(line, failure_text(result, RerunLine::left_out));
    for (const auto& [name, value] : result.fields) {
      line += ',';
      append_json_string(line, name);
      line += ':';
      append_datum_json(line, value);
    }
    if (!result.rerun.empty()) {
      line += R"(,"rerun":)";
      append_json_string(line, result.rerun);
    }
    return;
  }
  std::string_view reason = ignore_reason(result);
  // An ignored entry with no reason gets no field, and one that passed adds nothing here.
  if (result.verdict == Verdict::ignored && !reason.empty()) {
    line += R"(,"reason":)";
    append_json_string(line, reason);
  }
}

// Appends the facts of the entry's runs, each only when there is one:
// "leaked":[{"pid":P,"name":N}], "discarded":[{"output":"stdout","bytes":N,"kept":M}].
void append_fact_fields(std::string& line, const EntryResult& result) {
  if (!result.leaked.empty()) {
    Datum::List leaked;
    for (const LeakedProcess& process : result.leaked) {
      leaked.emplace_back(Datum::Fields{{"pid", process.pid}, {"name", process.name}});
    }
    line += R"(,"leaked":)";
    append_datum_json(line, leaked);
  }
  if (!result.discarded.empty()) {
    Datum::List discarded;
    for (const DiscardedOutput& output : result.discarded) {
      discarded.emplace_back(Datum::Fields{
          {"output", output.output == ProgramOutput::standard_output ? "stdout" : "stderr"},
          {"bytes", static_cast<std::int64_t>(output.bytes)},
          {"kept", static_cast<std::int64_t>(output.kept)}});
    }
    line += R"(,"discarded":)";
    append_datum_json(line, discarded);
  }
}

// Doubled braces are literal ones to fmt: the fields "type":"suite" come out as
// {"type":"suite","format_version":1} and a newline.
std::string json_line(const std::string& fields) {
  return fmt::format("{{{},\"format_version\":1}}\n", fields);
}

}  // namespace

void JsonReporter::listing(const std::vector<SelectedEntry>& entries) {
  // Gathered into one text for a single write; with no entry selected, only the closing count of 0
  // is printed.
  std::string text;
  for (const SelectedEntry& selected : entries) {
    const Entry& entry = *selected.entry;
    text += json_line(fmt::format(R"("type":"test","event":"listed","name":{},"ignored":{}{})",
                                  json_string(entry.name), entry.ignored,
                                  location_field(entry.location)));
  }
  text +=
      json_line(fmt::format(R"("type":"suite","event":"listed","test_count":{})", entries.size()));
  write_report(out_, text);
}

// Any run notes that came since the last event first.
void JsonReporter::write_line(const std::string& fields) {
  // Asks for the notes from notes_written_ on, then moves it past them, so that a note is not
  // printed again before later events.
  const std::vector<std::string> notes = run_notes(notes_written_);
  notes_written_ += notes.size();
  std::string text;
  for (const std::string& note : notes) {
    text += json_line(fmt::format(R"("type":"suite","event":"note","note":{})", json_string(note)));
  }
  // The braces, the version field and the newline take 22 bytes, so with 24 to spare the appends
  // below do not reallocate, which counts when the fields quote a large output.
  text.reserve(text.size() + fields.size() + 24);
  text += '{';
  text += fields;
  text += ",\"format_version\":1}\n";
  write_report(out_, text);
}

std::string JsonReporter::round_field(std::size_t round) const {
  // A run of one round has no such field; in a run of 3, the first round also says ,"round":1.
  return rounds_ > 1 ? fmt::format(R"(,"round":{})", round) : "";
}

void JsonReporter::run_started(std::size_t test_count, const std::vector<RunFact>& facts) {
  write_fact_lines(err_, facts);
  std::string fields =
      fmt::format(R"("type":"suite","event":"started","test_count":{})", test_count);
  for (const RunFact& fact : facts) {
    fields += fmt::format(",{}:{}", json_string(fact.name), datum_json(fact.value));
  }
  write_line(fields);
}

void JsonReporter::entry_started(const Entry& entry, std::size_t round) {
  write_line(fmt::format(R"("type":"test","event":"started","name":{}{})", json_string(entry.name),
                         round_field(round)));
}

void JsonReporter::entry_finished(const EntryResult& result) {
  std::string line = fmt::format(R"("type":"test","event":"{}","name":{}{}{},"exec_time":{:.3f})",
                                 event_name(result.verdict), json_string(result.entry->name),
                                 round_field(result.round), location_field(result.entry->location),
                                 result.seconds);
  append_detail_fields(line, result);
  append_fact_fields(line, result);
  write_line(line);
  // Notices follow the verdict as events of their own, and repeat the name and round so that a
  // reader can tie them to it.
  for (const std::string& notice : notice_lines(result)) {
    write_line(fmt::format(R"("type":"test","event":"note","name":{}{},"note":{})",
                           json_string(result.entry->name), round_field(result.round),
                           json_string(notice)));
  }
}

void JsonReporter::run_finished(const Summary& summary) {
  // Failed entries alone decide the event: 0 passed and 5 ignored still gives "ok".
  write_line(fmt::format(
      R"("type":"suite","event":"{}","passed":{},"failed":{},"ignored":{},"measured":0,)"
      R"("filtered_out":{},"exec_time":{:.3f})",
      summary.failed > 0 ? "failed" : "ok", summary.passed, summary.failed, summary.ignored,
      summary.filtered_out, summary.seconds));
}

void JsonReporter::run_interrupted(std::string_view reason, const RunTally& tally) {
  std::string fields = R"("type":"suite","event":"interrupted","reason":)";
  fields += json_string(reason.empty() ? "interrupted" : reason);
  // The signal is looked for in the reason as given, not in the fallback word; when none is found
  // the field is left out.
  if (const std::string_view signal = interrupting_signal(reason); !signal.empty()) {
    fields += R"(,"signal":)" + json_string(signal);
  }
  fields +=
      fmt::format(R"(,"passed":{},"failed":{},"ignored":{},"in_flight":{},"exec_time":{:.3f})",
                  tally.passed, tally.failed, tally.ignored, tally.in_flight, tally.seconds());
  write_line(fields);
}

}  // namespace runner
