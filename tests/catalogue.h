// The suite's catalogue, made from its scenarios' declarations: each one defines, with
// CATALOGUE_ENTRY, the catalogue entry of the next slot, and the catalogue gathers the slots
// at compile time and sorts them by name. Declaring a scenario is all it takes to register
// it, and the catalogue stays a constant table: nothing runs before main.
//
// Slots are numbered by __COUNTER__ from kFirstSlot, taken where this header is included, so
// include it once, in the file that declares the scenarios, and let nothing else use
// __COUNTER__ between it and them: a slot left out stops the build (no entry for Slot<N>).
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <utility>

#include "runner/entry.h"

namespace catalogue {

// Entry N's key: CATALOGUE_ENTRY defines entry(Slot<N>) for it.
template <std::size_t N>
struct Slot {};

// Internal linkage: each file that declares scenarios counts from where it included this.
constexpr int kFirstSlot = __COUNTER__ + 1;

// The COUNT entries the slots hold, ENTRY_OF(Slot<N>{}) the Nth, in ascending byte order of
// their names, the order the runner reports them in.
template <std::size_t Count>
constexpr std::array<runner::Entry, Count> sorted_by_name(auto entry_of) {
  return [&]<std::size_t... N>(std::index_sequence<N...>) {
    std::array<runner::Entry, Count> entries{entry_of(Slot<N>{})...};
    std::ranges::sort(entries, {}, &runner::Entry::name);
    return entries;
  }
  (std::make_index_sequence<Count>{});
}

}  // namespace catalogue

// Defines entry(Slot<N>) for the next N: the entry of FUNCTION, declared on this line at
// column 1, under its own name; ignored for REASON if IS_IGNORED (else REASON is std::nullopt).
#define CATALOGUE_ENTRY(function, is_ignored, reason)                                   \
  constexpr runner::Entry entry(catalogue::Slot<__COUNTER__ - catalogue::kFirstSlot>) { \
    return {                                                                            \
        .name = #function,                                                              \
        .ignored = (is_ignored),                                                        \
        .ignore_reason = (reason),                                                      \
        .location = {__FILE__, __LINE__, 1},                                            \
        .run = &(function),                                                             \
    };                                                                                  \
  }
