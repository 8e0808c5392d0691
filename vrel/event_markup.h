// The one-line markup of a spool event, built so that no drop text or path can forge one.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "vrel/drop_file.h"

namespace vrel {

// text as markup character data or an attribute value: & < > " ' become entities, and
// control characters other than tab become numeric references, so the result is one
// line. text must be valid UTF-8.
std::string escape_markup(std::string_view text);

struct FileDropEvent {
  DropKind kind = DropKind::commune;
  std::string agent;           // validated agent id
  std::filesystem::path file;  // the drop's path
  std::string modified;        // the drop's mtime, RFC 3339
  std::string raw_text;        // the drop's bytes, any encoding
};

// <vrel_event type="file_drop" kind="K" agent="A" psyche="P" file="F" mtime="M">TEXT</vrel_event>
// with every value decoded as lossy UTF-8 and escaped.
std::string file_drop_event_body(const FileDropEvent& event);

}  // namespace vrel
