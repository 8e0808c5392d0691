/*
 * Joins three parts with dashes; the atomic counter lets several threads ask for a token at once
 * without sharing a value.
 */
#include "process/run_token.h"

#include <atomic>
#include <cstdint>
#include <random>
#include <string>

#include "process/current_process.h"

namespace process {
namespace {

std::uint64_t random_bits() {
  std::random_device device;  // the kernel's entropy: no state shared between threads
  return (std::uint64_t{device()} << 32U) | device();
}

std::string hexadecimal(std::uint64_t value) {
  constexpr char digits[] = "0123456789abcdef";
  std::string text(16, '0');
  // Fills from the right, four bits a digit, so 0x2f becomes fourteen zeros and then "2f"; the
  // width stays fixed.
  for (auto it = text.rbegin(); it != text.rend(); ++it, value >>= 4U) *it = digits[value & 0xfU];
  return text;
}

}  // namespace

std::string make_run_token() {
  static std::atomic<std::uint64_t> counter{0};
  return std::to_string(current_process_id()) + "-" + std::to_string(++counter) + "-" +
         hexadecimal(random_bits());
}

}  // namespace process
