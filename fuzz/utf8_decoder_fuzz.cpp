// Fuzzes the lossy UTF-8 decoder against reference_decoder.cpp: the output is always valid
// UTF-8, valid input comes back unchanged, and both decoders agree on the text and on the
// number of U+FFFD; stepping with next_utf8_sequence finds the same ill-formed subparts.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/utf8.h"
#include "reference_decoder.h"

namespace {

void require(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "utf8 decoder: %s\n", what);
  std::abort();
}

std::size_t count_replacements(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t at = text.find("\xEF\xBF\xBD"); at != std::string_view::npos;
       at = text.find("\xEF\xBF\xBD", at + 3)) {
    ++count;
  }
  return count;
}

// Ill-formed subparts met stepping through with next_utf8_sequence.
std::size_t ill_formed_steps(std::string_view bytes) {
  std::size_t count = 0;
  while (!bytes.empty()) {
    const base::Utf8Sequence sequence = base::next_utf8_sequence(bytes);
    require(sequence.length >= 1 && sequence.length <= 4 && sequence.length <= bytes.size(),
            "next_utf8_sequence gave a length outside 1..min(4, remaining)");
    if (!sequence.well_formed) ++count;
    bytes.remove_prefix(sequence.length);
  }
  return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::string output = base::decode_utf8_lossy(input);
  const fuzz::ReferenceDecoding reference = fuzz::reference_decode(input);

  require(base::is_valid_utf8(output), "output is not valid UTF-8 to is_valid_utf8");
  require(fuzz::reference_decode(output).replacements == 0,
          "output is not valid UTF-8 to the reference decoder");
  require(base::is_valid_utf8(input) == (reference.replacements == 0),
          "is_valid_utf8 disagrees with the reference decoder");
  if (reference.replacements == 0) require(output == input, "valid input was changed");
  require(count_replacements(output) == count_replacements(reference.text),
          "the number of U+FFFD differs from the reference decoder's");
  require(output == reference.text, "the text differs from the reference decoder's");
  require(ill_formed_steps(input) == reference.replacements,
          "next_utf8_sequence finds a different number of ill-formed subparts");
  return 0;
}
