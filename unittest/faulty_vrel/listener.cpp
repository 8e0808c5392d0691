/*
 * Plays the listener: turns the drops found at the start into events, reports on the signoff drop,
 * stores the events as spool rows and hands over to finish. A commune drop always yields an event,
 * a signoff drop only if it was modified after the run started. Behaviour fields alter the text,
 * streams and rows on the way.
 */
#include <fmt/core.h>

#include "commands.h"
#include "os.h"
#include "spool.h"

namespace faulty_vrel {
namespace {

std::string event_body(EventShape shape, Kind kind, const std::string& text) {
  const auto name = kind_name(kind);
  switch (shape) {
    case EventShape::tagged:
      return fmt::format(R"(<event type="file_drop" kind="{}">{}</event>)", name, text);
    case EventShape::kind_first:
      return fmt::format(R"(<event kind="{}" type="file_drop">{}</event>)", name, text);
    case EventShape::in_longer_text:
      return fmt::format(
          "setup scan picked up a drop\nsource=work type=\"file_drop\";\n"
          "payload kind=\"{}\" follows:\n{}\n",
          name, text);
    case EventShape::kind_only:
      return fmt::format(R"(<event kind="{}">{}</event>)", name, text);
  }
  return {};
}

// Rows the reader must leave out or render with escapes, stored out of id order.
std::vector<SpoolRow> noise_rows(const std::string& event) {
  // The ids stay below 100, where the real events begin. Rows 35 and 36 repeat a real event's text
  // and differ from it in the delivered flag, so a reader that ignores the flag would report them.
  return {
      {30, std::string("\x01 control and caf\xc3\xa9"), 0},
      {10, std::string("a \"quoted\" note"), 0},
      {20, std::string("line one\nline two\ttabbed\\path\r"), 0},
      {15, std::monostate{}, 0},
      {25, 42L, 0},
      {27, std::string("\xff\xfe not UTF-8"), 0},
      {35, event, 1},
      {36, event, std::nullopt},
  };
}

Kind recorded_kind(const Behaviour& behaviour, Kind kind) {
  if (!behaviour.other_kind) return kind;
  return kind == Kind::commune ? Kind::signoff : Kind::commune;
}

}  // namespace

int run_listener(const Behaviour& behaviour, const RunContext& run) {
  std::vector<std::string> events;
  for (const auto& drop : run.drops) {
    const auto event =
        event_body(behaviour.event_shape, recorded_kind(behaviour, drop.kind), drop.body);
    if (drop.kind == Kind::commune) {
      events.push_back(event);
    } else if (later(drop.modified, run.started)) {
      write_to(behaviour.confirmation_stream, fmt::format("{}\n", behaviour.confirmation));
      events.push_back(event);
    } else {
      // The format is picked at run time, so fmt::runtime is needed to bypass compile-time
      // checking.
      write_to(behaviour.status_stream,
               fmt::format(fmt::runtime(behaviour.status_format), run.agent) + "\n");
      if (behaviour.stale_confirmed) {
        write_to(behaviour.confirmation_stream, fmt::format("{}\n", behaviour.confirmation));
      }
      write_to(behaviour.pending_marker_stream, "<vrel_pending_signoff\n");
    }
  }

  std::vector<SpoolRow> rows;
  // Noise borrows the first event's text, so a run without events gets no noise either, and with
  // no rows no spool is written.
  if (behaviour.noise != Noise::none && !events.empty()) rows = noise_rows(events.front());
  if (behaviour.noise != Noise::instead_of_events) {
    long id = 100;
    for (const auto& event : events) rows.push_back({id++, event, behaviour.delivered});
  }
  if (behaviour.spool_written && !rows.empty()) {
    write_spool(run.data_home / "vrelery" / (run.agent + "-psyche") / "spool.db", rows);
  }
  return finish(behaviour, run);
}

}  // namespace faulty_vrel
