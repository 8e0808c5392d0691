// An agent's live context document: its pending drops as Markdown, always valid UTF-8.
#pragma once

#include <ctime>
#include <span>
#include <string>
#include <string_view>

#include "vrel/drop_file.h"

namespace vrel {

struct PendingDrop {
  DropKind kind = DropKind::commune;
  timespec modified{};   // the drop's mtime
  std::string raw_text;  // the drop's bytes, any encoding
};

// "# Live context for AGENT", then per drop, in the given order:
//   "## Pending Commune (written 2026-12-16T02:40:26.123Z)", an empty line, the text
// decoded as lossy UTF-8, ending with a newline.
std::string context_document(std::string_view agent_id, std::span<const PendingDrop> drops);

}  // namespace vrel
