#include "reference_decoder.h"

#include <array>
#include <cstdint>

namespace fuzz {
namespace {

// What a byte can be (Unicode Table 3-7 splits the continuation bytes three ways).
enum Class : std::uint8_t {
  kAscii,   // 00..7F
  kCont80,  // 80..8F
  kCont90,  // 90..9F
  kContA0,  // A0..BF
  kLead2,   // C2..DF
  kE0,      // E0: second byte A0..BF
  kLead3,   // E1..EC, EE..EF
  kED,      // ED: second byte 80..9F
  kF0,      // F0: second byte 90..BF
  kLead4,   // F1..F3
  kF4,      // F4: second byte 80..8F
  kNever,   // C0, C1, F5..FF
  kClassCount
};

constexpr Class class_of(unsigned byte) {
  if (byte <= 0x7F) return kAscii;
  if (byte <= 0x8F) return kCont80;
  if (byte <= 0x9F) return kCont90;
  if (byte <= 0xBF) return kContA0;
  if (byte <= 0xC1) return kNever;
  if (byte <= 0xDF) return kLead2;
  if (byte == 0xE0) return kE0;
  if (byte == 0xED) return kED;
  if (byte <= 0xEF) return kLead3;
  if (byte == 0xF0) return kF0;
  if (byte <= 0xF3) return kLead4;
  if (byte == 0xF4) return kF4;
  return kNever;
}

constexpr std::array<Class, 256> kClasses = [] {
  std::array<Class, 256> table{};
  for (unsigned byte = 0; byte < 256; ++byte) table[byte] = class_of(byte);
  return table;
}();

// kStart: between sequences. kNeedN: N continuation bytes (80..BF) still to come. The other
// states need one restricted byte first. kDone ends a sequence with this byte; kReject means
// this byte cannot go on: the bytes before it are one ill-formed subpart.
enum State : std::uint8_t {
  kStart,
  kNeed1,
  kNeed2,
  kNeed3,
  kAfterE0,
  kAfterED,
  kAfterF0,
  kAfterF4,
  kStateCount,
  kDone,
  kReject
};

constexpr State R = kReject;
constexpr State D = kDone;

// kTransitions[state][class]; columns in the order of Class.
constexpr std::array<std::array<State, kClassCount>, kStateCount> kTransitions{{
    //       Ascii Cont80 Cont90 ContA0 Lead2   E0        Lead3   ED        F0        Lead4   F4
    //       Never
    /*Start*/ {D, R, R, R, kNeed1, kAfterE0, kNeed2, kAfterED, kAfterF0, kNeed3, kAfterF4, R},
    /*Need1*/ {R, D, D, D, R, R, R, R, R, R, R, R},
    /*Need2*/ {R, kNeed1, kNeed1, kNeed1, R, R, R, R, R, R, R, R},
    /*Need3*/ {R, kNeed2, kNeed2, kNeed2, R, R, R, R, R, R, R, R},
    /*E0*/ {R, R, R, kNeed1, R, R, R, R, R, R, R, R},
    /*ED*/ {R, kNeed1, kNeed1, R, R, R, R, R, R, R, R, R},
    /*F0*/ {R, R, kNeed2, kNeed2, R, R, R, R, R, R, R, R},
    /*F4*/ {R, kNeed2, R, R, R, R, R, R, R, R, R, R},
}};

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

}  // namespace

ReferenceDecoding reference_decode(std::string_view bytes) {
  ReferenceDecoding result;
  const auto replace = [&result] {
    result.text += kReplacement;
    ++result.replacements;
  };
  State state = kStart;
  std::size_t sequence_start = 0;
  std::size_t i = 0;
  while (i < bytes.size()) {
    const State next = kTransitions[state][kClasses[static_cast<std::uint8_t>(bytes[i])]];
    if (next == kReject) {
      replace();
      // A rejected first byte is its own subpart; a later one starts afresh.
      if (state == kStart) ++i;
      state = kStart;
      continue;
    }
    if (state == kStart) sequence_start = i;
    ++i;
    if (next == kDone) {
      result.text += bytes.substr(sequence_start, i - sequence_start);
      state = kStart;
    } else {
      state = next;
    }
  }
  if (state != kStart) replace();  // a truncated sequence at the end
  return result;
}

}  // namespace fuzz
