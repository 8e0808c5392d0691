/*
 * Turns a text of fault names into the behaviour a run follows. A table pairs each name with a
 * small function that sets fields; the parser starts from the defaults, splits the text at plus
 * signs and applies the matching rows from left to right. The rows work on one shared object, so
 * faults on different fields combine, and on the same field the last one wins. The fields take
 * effect later, when a run reads them.
 */
#include "faults.h"

#include <array>
#include <stdexcept>
#include <string>
#include <string_view>

namespace faulty_vrel {
namespace {

// A plain function pointer is enough because lambdas without captures convert to it, which lets
// the whole table be a compile-time constant.
struct Fault {
  std::string_view name;
  void (*apply)(Behaviour&);
};

// One row per fault; each changes the default behaviour in one way.
constexpr std::array kFaults{
    // How the run ends.
    Fault{"exit-1", [](Behaviour& b) { b.exit_code = 1; }},
    Fault{"exit-2", [](Behaviour& b) { b.exit_code = 2; }},
    Fault{"exit-2-then-3",
          [](Behaviour& b) {
            // A first run in a fresh home exits 2 and creates the home; a second finds it there
            // and exits 3. finish starts from exit_code and replaces it only if the home existed
            // when the run started.
            b.exit_code = 2;
            b.used_home_exit_code = 3;
          }},
    Fault{"hang", [](Behaviour& b) { b.hang = true; }},
    Fault{"hang-flushing-on-sigterm",
          [](Behaviour& b) {
            // finish installs the SIGTERM answer only on its hanging path, so without hang the
            // next setting would have no effect.
            b.hang = true;
            b.sigterm = SigtermAnswer::flushes;
          }},
    Fault{"hang-ignoring-sigterm",
          [](Behaviour& b) {
            b.hang = true;
            b.sigterm = SigtermAnswer::ignores;
          }},
    // Past the listener's 15 s limit, within it three times over.
    Fault{"slow", [](Behaviour& b) { b.delay = std::chrono::seconds(20); }},
    Fault{"crash", [](Behaviour& b) { b.crash = true; }},
    Fault{"leak", [](Behaviour& b) { b.leak = true; }},
    Fault{"use-after-free", [](Behaviour& b) { b.use_after_free = true; }},
    Fault{"leak-in-group", [](Behaviour& b) { b.leak_in_group = true; }},
    // Outside its run: a file, a TCP listener, the suite itself.
    Fault{"write-outside", [](Behaviour& b) { b.write_outside = true; }},
    Fault{"connect-out", [](Behaviour& b) { b.connect_out = true; }},
    Fault{"signal-parent", [](Behaviour& b) { b.signal_parent = true; }},
    Fault{"crash-dump",
          [](Behaviour& b) {
            using namespace std::string_view_literals;
            // The sv suffix keeps the text past the NUL. The literal is split after \x01 because a
            // hex escape takes every hex digit that follows: joined, \x01end would be read as the
            // character 0x1E and then "nd".
            b.crash_dump =
                "crash dump\0after\x01"
                "end\n"sv;
          }},
    // What becomes of the drop files.
    Fault{"remove-drops", [](Behaviour& b) { b.drop_fate = DropFate::all_removed; }},
    Fault{"remove-signoff-drop", [](Behaviour& b) { b.drop_fate = DropFate::signoff_removed; }},
    Fault{"rewrite-drops", [](Behaviour& b) { b.drop_fate = DropFate::rewritten; }},
    // The listener's spool.
    Fault{"no-spool", [](Behaviour& b) { b.spool_written = false; }},
    Fault{"delivered", [](Behaviour& b) { b.delivered = 1; }},
    Fault{"other-kind", [](Behaviour& b) { b.other_kind = true; }},
    Fault{"kind-first", [](Behaviour& b) { b.event_shape = EventShape::kind_first; }},
    Fault{"event-in-longer-text", [](Behaviour& b) { b.event_shape = EventShape::in_longer_text; }},
    Fault{"kind-only", [](Behaviour& b) { b.event_shape = EventShape::kind_only; }},
    Fault{"noise-then-event", [](Behaviour& b) { b.noise = Noise::before_events; }},
    Fault{"noise-only", [](Behaviour& b) { b.noise = Noise::instead_of_events; }},
    // The listener's signoff confirmation and stale status.
    Fault{"confirm-on-stdout",
          [](Behaviour& b) {
            // With stale_confirmed set, a stale drop yields the confirmation too, after its status
            // line, which stays on stderr.
            b.confirmation_stream = Stream::out;
            b.stale_confirmed = true;
          }},
    Fault{"confirm-capitalised", [](Behaviour& b) { b.confirmation = "Signoff dropped"; }},
    Fault{"confirm-in-longer-line",
          [](Behaviour& b) { b.confirmation = "faulty_vrel: signoff dropped, tearing down"; }},
    Fault{"stale-confirms", [](Behaviour& b) { b.stale_confirmed = true; }},
    Fault{"silent",
          [](Behaviour& b) {
            b.confirmation_stream = Stream::none;
            b.status_stream = Stream::none;
          }},
    Fault{"status-colon-space",
          [](Behaviour& b) { b.status_format = "INIT-STALE-SIGNOFF: {} stale drop left alone"; }},
    Fault{"status-other-agent",
          [](Behaviour& b) {
            // Without a {} the formatter ignores the agent passed to it, so the line names
            // ghost-agent whichever agent was asked for.
            b.status_format = "INIT-STALE-SIGNOFF:ghost-agent stale drop left alone";
          }},
    Fault{"status-on-stdout", [](Behaviour& b) { b.status_stream = Stream::out; }},
    Fault{"pending-marker-stdout", [](Behaviour& b) { b.pending_marker_stream = Stream::out; }},
    Fault{"pending-marker-stderr", [](Behaviour& b) { b.pending_marker_stream = Stream::err; }},
    // psyche-download's standard output.
    Fault{"header-without-space", [](Behaviour& b) { b.header_separator = ":"; }},
    Fault{"headers-reversed",
          [](Behaviour& b) { b.stdout_rendering.order = Order::signoff_first; }},
    Fault{"commune-header-only",
          [](Behaviour& b) { b.stdout_rendering.headers = Headers::commune_only; }},
    Fault{"no-headers", [](Behaviour& b) { b.stdout_rendering.headers = Headers::none; }},
    Fault{"bodies-swapped", [](Behaviour& b) { b.stdout_rendering.bodies_swapped = true; }},
    Fault{"headers-repeated", [](Behaviour& b) { b.stdout_rendering.commune_repeated = true; }},
    Fault{"stdout-without-commune-body",
          [](Behaviour& b) { b.stdout_rendering.omitted_body = Kind::commune; }},
    Fault{"stdout-without-signoff-body",
          [](Behaviour& b) { b.stdout_rendering.omitted_body = Kind::signoff; }},
    Fault{"invalid-utf8-stdout", [](Behaviour& b) { b.stdout_rendering.invalid_utf8 = true; }},
    // psyche-download's context file.
    Fault{"context-under-live", [](Behaviour& b) { b.context_place = ContextPlace::live_dir; }},
    Fault{"context-under-psyche", [](Behaviour& b) { b.context_place = ContextPlace::psyche_dir; }},
    Fault{"no-context", [](Behaviour& b) { b.context_place = ContextPlace::nowhere; }},
    Fault{"context-headers-reversed",
          [](Behaviour& b) { b.context_rendering.order = Order::signoff_first; }},
    Fault{"context-without-headers",
          [](Behaviour& b) { b.context_rendering.headers = Headers::none; }},
    Fault{"context-commune-header-only",
          [](Behaviour& b) { b.context_rendering.headers = Headers::commune_only; }},
    Fault{"context-without-commune-body",
          [](Behaviour& b) { b.context_rendering.omitted_body = Kind::commune; }},
    Fault{"context-without-signoff-body",
          [](Behaviour& b) { b.context_rendering.omitted_body = Kind::signoff; }},
    Fault{"context-invalid-utf8", [](Behaviour& b) { b.context_rendering.invalid_utf8 = true; }},
    Fault{"context-fifo", [](Behaviour& b) { b.context_form = ContextForm::fifo; }},
    Fault{"context-dev-zero", [](Behaviour& b) { b.context_form = ContextForm::link_to_dev_zero; }},
    Fault{"context-sparse-tail", [](Behaviour& b) { b.context_form = ContextForm::sparse_tail; }},
};

// Names must match exactly. An unknown one throws instead of being passed over, so a misspelt
// fault cannot pass for the sound behaviour. An empty name matches no row, hence "+hang" throws.
void apply_fault(std::string_view name, Behaviour& behaviour) {
  for (const auto& fault : kFaults) {
    if (fault.name == name) {
      fault.apply(behaviour);
      return;
    }
  }
  throw std::invalid_argument("unknown fault '" + std::string(name) + "'");
}

}  // namespace

Behaviour behaviour_for(std::string_view names) {
  Behaviour behaviour;
  while (!names.empty()) {
    const auto plus = names.find('+');
    apply_fault(names.substr(0, plus), behaviour);
    // For "hang+leak" the plus is at 4: "hang" is applied and "leak" remains; the next find gives
    // npos, the rest is applied, and an empty view ends the loop. npos needs its own case because
    // npos + 1 wraps to 0 and would keep the same text forever.
    names = plus == std::string_view::npos ? std::string_view{} : names.substr(plus + 1);
  }
  return behaviour;
}

}  // namespace faulty_vrel
