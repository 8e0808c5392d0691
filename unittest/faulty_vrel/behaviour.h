// What one run of faulty_vrel does: the sound behaviour by default, with the fields a
// fault changes. Each field says which run reads it.
#pragma once

#include <chrono>
#include <optional>
#include <string_view>

namespace faulty_vrel {

enum class Kind { commune, signoff };
enum class Stream { none, out, err };
// How a spool event carries its markers.
enum class EventShape {
  tagged,          // <event type="file_drop" kind="K">BODY</event>
  kind_first,      // the kind attribute before the type attribute
  in_longer_text,  // the markers spread over a longer, multi-line note
  kind_only,       // no type marker at all
};
// Rows the spool holds besides the events: none, or a mix of rows the reader must skip or
// render (odd characters, NULL, integers, invalid UTF-8, delivered events).
enum class Noise { none, before_events, instead_of_events };
enum class Order { commune_first, signoff_first };
enum class Headers { both, commune_only, none };
// Where psyche-download writes the context file, relative to GAV_HOME/psyches/tracked/agents.
enum class ContextPlace { agent_dir, live_dir, psyche_dir, nowhere };
// What psyche-download leaves as the context file: the document, or in its place something
// a reader must not wait on or read to the end.
enum class ContextForm {
  document,
  fifo,              // a FIFO no one writes to
  link_to_dev_zero,  // a symbolic link to endless zeros
  sparse_tail,       // the document, then 3 GiB of zeros that take no room
};
enum class DropFate { kept, rewritten, signoff_removed, all_removed };

// What a psyche-download run writes for the pending drops, to stdout or to the context file.
struct Rendering {
  Order order = Order::commune_first;
  Headers headers = Headers::both;
  std::optional<Kind> omitted_body;  // this drop's text is left out
  bool bodies_swapped = false;       // each header followed by the other drop's text
  bool commune_repeated = false;     // the commune block again after all blocks
  bool invalid_utf8 = false;         // ill-formed bytes right before every header
};

// What a hanging run does with the SIGTERM that stops it.
enum class SigtermAnswer {
  dies,     // the default action
  flushes,  // writes "faulty_vrel: flushed on SIGTERM\n" to stderr, then exits 0
  ignores,  // SIG_IGN: only SIGKILL ends it
};

struct Behaviour {
  // Every run.
  int exit_code = 0;
  // Not 0: the exit code instead when the data home (GAV_HOME) is there as the run starts;
  // the run makes it, so a second run in the same home ends otherwise than the first.
  int used_home_exit_code = 0;
  bool hang = false;           // sleeps until killed once its work is done
  bool crash = false;          // ends by SIGSEGV once its work is done
  bool leak = false;           // leaves a process behind outside its group
  bool leak_in_group = false;  // leaves a process behind in its own group, as `cmd &` does
  // What it does with a SIGTERM while it hangs.
  SigtermAnswer sigterm = SigtermAnswer::dies;
  // Reads memory it has freed once its work is done: built with AddressSanitizer
  // (faulty_vrel_asan), it reports and aborts; built without, the read goes unnoticed.
  bool use_after_free = false;
  // Waits this long once its work is done, then ends as it would have: a slow build.
  std::chrono::seconds delay{0};
  // Written to stderr as the run ends: bytes that a C string would cut (a NUL) or that
  // XML 1.0 cannot hold (a control character).
  std::string_view crash_dump{};
  DropFate drop_fate = DropFate::kept;
  // Reaches outside its run once its work is done (reach_outside.h); a refusal exits 1.
  bool write_outside = false;
  bool connect_out = false;
  bool signal_parent = false;

  // Listener: the spool.
  bool spool_written = true;
  int delivered = 0;        // the events' delivered flag
  bool other_kind = false;  // a commune drop recorded as signoff and the other way round
  EventShape event_shape = EventShape::tagged;
  Noise noise = Noise::none;

  // Listener: the signoff drop. A fresh one is confirmed; a stale one gets the status line.
  Stream confirmation_stream = Stream::err;
  std::string_view confirmation = "signoff dropped";
  bool stale_confirmed = false;  // confirms a stale drop as well
  Stream status_stream = Stream::err;
  std::string_view status_format = "INIT-STALE-SIGNOFF:{} stale drop left alone";  // {}: agent
  Stream pending_marker_stream = Stream::none;  // the retired marker, for a stale drop

  // psyche-download.
  std::string_view header_separator = " ";  // after "(written", before the time
  Rendering stdout_rendering;
  Rendering context_rendering;
  ContextPlace context_place = ContextPlace::agent_dir;
  ContextForm context_form = ContextForm::document;
};

}  // namespace faulty_vrel
