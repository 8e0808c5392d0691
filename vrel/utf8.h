// Lossy UTF-8 decoding: any bytes in, valid UTF-8 out.
#pragma once

#include <string>
#include <string_view>

namespace vrel {

// Valid UTF-8 comes back unchanged; each maximal ill-formed subsequence (the longest
// prefix of a well-formed sequence, or else one byte) becomes one U+FFFD.
std::string decode_utf8_lossy(std::string_view bytes);

}  // namespace vrel
