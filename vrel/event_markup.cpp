// Escaping and the event body.
#include "vrel/event_markup.h"

#include <fmt/format.h>

#include "vrel/agent_id.h"
#include "vrel/path_text.h"
#include "vrel/utf8.h"

namespace vrel {

// Builds a spool event as one line: each free-text value is decoded to valid UTF-8, then escaped,
// then set into the template. Escaping must run just once, since a second pass would escape the
// ampersands of the first.
std::string escape_markup(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size() + text.size() / 8);
  for (const char c : text) {
    switch (c) {
      case '&':
        escaped += "&amp;";
        break;
      case '<':
        escaped += "&lt;";
        break;
      case '>':
        escaped += "&gt;";
        break;
      case '"':
        escaped += "&quot;";
        break;
      case '\'':
        escaped += "&apos;";
        break;
      default: {
        // Where char is signed, a UTF-8 byte such as 0xC3 would be negative and pass for a control
        // character; as unsigned it is 195 and is copied unchanged.
        const auto byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 && c != '\t') || byte == 0x7f) {
          escaped += fmt::format("&#{};", byte);
        } else {
          escaped += c;
        }
      }
    }
  }
  return escaped;
}

std::string file_drop_event_body(const FileDropEvent& event) {
  const auto value = [](std::string_view raw) { return escape_markup(decode_utf8_lossy(raw)); };
  return fmt::format(
      R"(<vrel_event type="file_drop" kind="{}" agent="{}" psyche="{}" file="{}" mtime="{}">{}</vrel_event>)",
      kind_name(event.kind), value(event.agent), value(psyche_of(event.agent)),
      value(path_text(event.file)), value(event.modified), value(event.raw_text));
}

}  // namespace vrel
