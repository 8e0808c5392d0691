// A second lossy UTF-8 decoder, written independently of base/utf8.cpp to check it: a
// state machine driven by a byte-class table, replacing each maximal ill-formed subpart with
// one U+FFFD.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace fuzz {

struct ReferenceDecoding {
  std::string text;
  std::size_t replacements = 0;  // U+FFFD written for ill-formed input (not ones already there)
};

ReferenceDecoding reference_decode(std::string_view bytes);

}  // namespace fuzz
