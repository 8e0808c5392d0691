// Escaping for the machine-readable reports. Test names and messages are arbitrary bytes;
// the reports must stay valid, so bytes that are not valid UTF-8 become U+FFFD.
#pragma once

#include <string>
#include <string_view>

namespace runner {

// A JSON string literal, quotes included. Control characters become \uXXXX escapes
// (or their short forms such as \n).
std::string json_string(std::string_view text);
// The same, appended to `out`: no copy of a long text on its way.
void append_json_string(std::string& out, std::string_view text);

// Text for XML character data. Characters XML 1.0 cannot hold, even as references
// (NUL and the other control characters but tab, LF and CR; U+FFFE, U+FFFF), become a
// visible escape with the code point in hex: NUL is \u{0}; the text after it is kept.
std::string xml_text(std::string_view text);

// Like xml_text, for inside a double-quoted attribute; whitespace is kept as character
// references, since parsers would otherwise normalise it to spaces.
std::string xml_attribute(std::string_view text);

}  // namespace runner
