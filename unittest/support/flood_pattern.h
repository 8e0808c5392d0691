// The bytes child_probe's `flood` step writes, shared with the tests that check them.
#pragma once

#include <cstddef>

namespace test_support {

inline constexpr std::size_t flood_chunk = std::size_t{64} * 1024;

// Byte `index` of the flood on `stream` (1: standard output, 2: standard error). The
// periods are primes, so a chunk out of place or a byte from the other stream shows.
inline char flood_byte(int stream, std::size_t index) {
  const std::size_t value = stream == 1 ? index % 251 : (index % 241) ^ 0xA5U;
  return static_cast<char>(static_cast<unsigned char>(value));
}

}  // namespace test_support
