// Which catalogue entries a run covers: filters, skips, ignored mode and shard applied.
#pragma once

#include <cstddef>
#include <span>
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
};

// Pure: the same catalogue and options always give the same selection.
Selection select_entries(std::span<const Entry> catalogue, const Options& options);

}  // namespace runner
