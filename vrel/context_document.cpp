// Rendering of the context document.
#include "vrel/context_document.h"

#include <fmt/format.h>

#include "vrel/time_text.h"
#include "vrel/utf8.h"

namespace vrel {
namespace {

// Renders an agent's pending drops as one Markdown text, a dated section for each in the order
// given.
std::string_view title(DropKind kind) {
  return kind == DropKind::commune ? "Commune" : "Signoff";
}

}  // namespace

std::string context_document(std::string_view agent_id, std::span<const PendingDrop> drops) {
  std::string document = fmt::format("# Live context for {}\n", agent_id);
  for (const PendingDrop& drop : drops) {
    document += fmt::format("\n## Pending {} (written {})\n\n", title(drop.kind),
                            rfc3339_utc_millis(drop.modified));
    document += decode_utf8_lossy(drop.raw_text);
    // Ends the section's last line so the next heading starts cleanly: "text" gains a newline,
    // while "text\n" and an empty drop gain none.
    if (!drop.raw_text.empty() && drop.raw_text.back() != '\n') document += '\n';
  }
  return document;
}

}  // namespace vrel
