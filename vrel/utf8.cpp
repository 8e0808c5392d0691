// The decoder follows the well-formed byte sequences of Unicode's table 3-7.
#include "vrel/utf8.h"

#include <cstddef>

namespace vrel {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

struct LeadByte {
  std::size_t continuation_count;  // bytes that follow the lead
  unsigned char second_low;        // accepted range of the second byte
  unsigned char second_high;
};

// Zero continuation count: not a lead byte of any multi-byte sequence.
LeadByte classify(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return {1, 0x80, 0xBF};
  if (lead == 0xE0) return {2, 0xA0, 0xBF};
  if (lead == 0xED) return {2, 0x80, 0x9F};  // no surrogates
  if (lead >= 0xE1 && lead <= 0xEF) return {2, 0x80, 0xBF};
  if (lead == 0xF0) return {3, 0x90, 0xBF};
  if (lead >= 0xF1 && lead <= 0xF3) return {3, 0x80, 0xBF};
  if (lead == 0xF4) return {3, 0x80, 0x8F};  // nothing above U+10FFFF
  return {0, 0, 0};
}

// Length of the well-formed prefix starting at bytes[0] (a non-ASCII byte), and whether
// it is a whole sequence.
std::size_t well_formed_prefix(std::string_view bytes, bool& complete) {
  const LeadByte lead = classify(static_cast<unsigned char>(bytes[0]));
  complete = false;
  if (lead.continuation_count == 0) return 0;
  std::size_t length = 1;
  for (std::size_t index = 1; index <= lead.continuation_count; ++index, ++length) {
    if (index >= bytes.size()) return length;
    const auto byte = static_cast<unsigned char>(bytes[index]);
    const unsigned char low = index == 1 ? lead.second_low : 0x80;
    const unsigned char high = index == 1 ? lead.second_high : 0xBF;
    if (byte < low || byte > high) return length;
  }
  complete = true;
  return length;
}

}  // namespace

std::string decode_utf8_lossy(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  while (!bytes.empty()) {
    if (static_cast<unsigned char>(bytes[0]) < 0x80) {
      text += bytes[0];
      bytes.remove_prefix(1);
      continue;
    }
    bool complete = false;
    const std::size_t length = well_formed_prefix(bytes, complete);
    if (complete) {
      text.append(bytes.substr(0, length));
    } else {
      text.append(kReplacement);
    }
    bytes.remove_prefix(length == 0 ? 1 : length);
  }
  return text;
}

}  // namespace vrel
