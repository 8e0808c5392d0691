// Which catalogue entries a run covers: filters, skips, ignored mode and shard applied.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "runner/entry.h"
#include "runner/options.h"

namespace runner {

struct SelectedEntry {
  const Entry* entry = nullptr;
  bool runs = true;  // false: reported as ignored without running
};

struct Selection {
  std::vector<SelectedEntry> entries;  // in catalogue order
  std::size_t filtered_out = 0;        // catalogue entries left out by filters, skips, mode, shard
  std::size_t matched = 0;             // entries the filters, skips and mode keep, every shard's
};

// Pure: the same catalogue and options always give the same selection.
Selection select_entries(std::span<const Entry> catalogue, const Options& options);

// What narrowed a selection that matched nothing, for "no entry matches TERMS": the filters
// ('a' or 'b'), then the flags in brackets (--exact, --skip 'c', --ignored).
std::string selection_terms(const Options& options);

}  // namespace runner
