// process::ByteBuffer: contents survive every way it grows, on the heap, from the heap into
// a huge-page mapping and across the mapping's moves.
#include "process/byte_buffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>

#include "unittest/support/case_name.h"

namespace {

constexpr std::size_t KiB = 1024;
constexpr std::size_t MiB = 1024 * KiB;

struct FillCase {
  const char* name;
  std::size_t size;   // bytes written in all
  std::size_t chunk;  // bytes appended per step
};

// Failure messages name the row instead of dumping its bytes.
void PrintTo(const FillCase& row, std::ostream* out) {
  *out << row.name;
}

// A byte pattern that no whole-page shift or reordering leaves unchanged.
char pattern_byte(std::size_t index) {
  return static_cast<char>((index * 131 + index / 4093) % 251);
}

// Index of the first byte off the pattern, or the size when none is.
std::size_t first_mismatch(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] != pattern_byte(i)) return i;
  }
  return bytes.size();
}

class ByteBufferFill : public testing::TestWithParam<FillCase> {};

TEST_P(ByteBufferFill, KeepsEveryByteInOrder) {
  process::ByteBuffer buffer;
  std::string chunk(GetParam().chunk, '\0');
  std::size_t written = 0;
  while (written < GetParam().size) {
    const std::size_t count = std::min(GetParam().chunk, GetParam().size - written);
    for (std::size_t i = 0; i < count; ++i) chunk[i] = pattern_byte(written + i);
    buffer.append(chunk.data(), count);
    written += count;
  }
  ASSERT_EQ(buffer.size(), GetParam().size);
  EXPECT_EQ(first_mismatch(buffer.view()), GetParam().size);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, ByteBufferFill,
    testing::Values(
        // never written: an empty view
        FillCase{"empty", 0, 1},
        // small outputs stay on the heap
        FillCase{"few_bytes", 17, 5},
        // fills the heap block exactly, without moving
        FillCase{"heap_limit", MiB, 64 * KiB},
        // one byte more moves the contents into a mapping
        FillCase{"past_heap_limit", MiB + 1, 64 * KiB},
        // several moves of the mapping, the chunks straddling page and huge-page borders
        FillCase{"odd_chunks_across_moves", 9 * MiB + 333, 4099},
        // one append larger than any doubling so far
        FillCase{"one_large_request", 5 * MiB + 7, 5 * MiB + 7}),
    test_support::CaseName());

TEST(ByteBuffer, MovingTakesTheContentsAndLeavesAnEmptyBuffer) {
  process::ByteBuffer source;
  const std::size_t size = 3 * MiB;
  const std::string bytes(size, 'x');
  source.append(bytes.data(), size);
  process::ByteBuffer moved = std::move(source);
  EXPECT_EQ(moved.size(), size);
  EXPECT_EQ(moved.view().find_first_not_of('x'), std::string_view::npos);
  EXPECT_EQ(source.size(), 0U);  // read after the move on purpose
}

}  // namespace
