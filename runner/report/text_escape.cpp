#include "runner/report/text_escape.h"

#include <fmt/format.h>

#include <array>
#include <cstdint>

#include "base/utf8.h"

namespace runner {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

struct Decoded {
  char32_t code_point;
  std::size_t length;  // bytes consumed
};

// Decodes the character at the start of `text`; each maximal ill-formed subpart becomes
// one U+FFFD, as everywhere in the suite (base/utf8.h).
Decoded decode_one(std::string_view text) {
  const base::Utf8Sequence sequence = base::next_utf8_sequence(text);
  return {sequence.well_formed ? sequence.code_point : kReplacement, sequence.length};
}

void append_utf8(std::string& out, char32_t c) {
  auto byte = [](char32_t bits) { return static_cast<char>(bits); };
  if (c < 0x80) {
    out += byte(c);
  } else if (c < 0x800) {
    out += byte(0xC0U | (c >> 6U));
    out += byte(0x80U | (c & 0x3FU));
  } else if (c < 0x10000) {
    out += byte(0xE0U | (c >> 12U));
    out += byte(0x80U | ((c >> 6U) & 0x3FU));
    out += byte(0x80U | (c & 0x3FU));
  } else {
    out += byte(0xF0U | (c >> 18U));
    out += byte(0x80U | ((c >> 12U) & 0x3FU));
    out += byte(0x80U | ((c >> 6U) & 0x3FU));
    out += byte(0x80U | (c & 0x3FU));
  }
}

using Escape = std::string (*)(char32_t);

// The ASCII characters ESCAPE keeps as they are, asked of it once.
template <Escape escape>
const std::array<bool, 0x80>& kept_ascii() {
  static const std::array<bool, 0x80> kept = [] {
    std::array<bool, 0x80> table{};
    for (char32_t c = 0; c < 0x80; ++c) table[c] = escape(c).empty();
    return table;
  }();
  return kept;
}

// Re-encodes `text` character by character; `escape` returns the replacement text for a
// character, or nothing to keep it. Runs of ASCII that stay as they are, most of any text
// (a product's output of tens of mebibytes among them), are copied whole.
template <Escape escape>
void transcode_onto(std::string& out, std::string_view text) {
  const std::array<bool, 0x80>& kept = kept_ascii<escape>();
  out.reserve(out.size() + text.size());
  while (!text.empty()) {
    std::size_t run = 0;
    while (run < text.size()) {
      const auto byte = static_cast<unsigned char>(text[run]);
      if (byte >= 0x80 || !kept[byte]) break;
      ++run;
    }
    out.append(text.substr(0, run));
    text.remove_prefix(run);
    if (text.empty()) break;
    Decoded decoded = decode_one(text);
    text.remove_prefix(decoded.length);
    if (std::string escaped = escape(decoded.code_point); !escaped.empty()) {
      out += escaped;
    } else {
      append_utf8(out, decoded.code_point);
    }
  }
}

template <Escape escape>
std::string transcode(std::string_view text) {
  std::string out;
  transcode_onto<escape>(out, text);
  return out;
}

std::string json_escape(char32_t c) {
  switch (c) {
    case '"':
      return "\\\"";
    case '\\':
      return "\\\\";
    case '\b':
      return "\\b";
    case '\f':
      return "\\f";
    case '\n':
      return "\\n";
    case '\r':
      return "\\r";
    case '\t':
      return "\\t";
    default:
      if (c < 0x20) return fmt::format("\\u{:04x}", static_cast<std::uint32_t>(c));
      return {};
  }
}

bool allowed_in_xml(char32_t c) {
  if (c < 0x20) return c == '\t' || c == '\n' || c == '\r';
  return c != 0xFFFE && c != 0xFFFF;  // decoding already excluded surrogates
}

std::string xml_text_escape(char32_t c) {
  switch (c) {
    case '&':
      return "&amp;";
    case '<':
      return "&lt;";
    case '>':
      return "&gt;";
    case '\r':
      return "&#13;";
    default:
      // Not even a character reference can hold it: shown as a visible escape instead.
      if (!allowed_in_xml(c)) return fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(c));
      return {};
  }
}

std::string xml_attribute_escape(char32_t c) {
  switch (c) {
    case '"':
      return "&quot;";
    case '\'':
      return "&apos;";
    case '\t':
      return "&#9;";
    case '\n':
      return "&#10;";
    default:
      return xml_text_escape(c);
  }
}

}  // namespace

std::string json_string(std::string_view text) {
  std::string out;
  append_json_string(out, text);
  return out;
}

void append_json_string(std::string& out, std::string_view text) {
  out.reserve(out.size() + text.size() + 2);
  out += '"';
  transcode_onto<json_escape>(out, text);
  out += '"';
}

std::string xml_text(std::string_view text) {
  return transcode<xml_text_escape>(text);
}

std::string xml_attribute(std::string_view text) {
  return transcode<xml_attribute_escape>(text);
}

}  // namespace runner
