/*
 * Walks the catalogue once, applying filters, skips and ignored mode before the shard, so that
 * shards divide only the entries that pass. Patterns match as substrings unless exact matching is
 * set, and a skip wins over a filter. The wording of the same options for a message is built
 * separately and selects nothing.
 */
#include "runner/selection.h"

#include <algorithm>
#include <string>
#include <string_view>

namespace runner {
namespace {

bool matches(std::string_view name, const std::string& pattern, bool exact) {
  return exact ? name == pattern : name.find(pattern) != std::string_view::npos;
}

bool matches_any(std::string_view name, const std::vector<std::string>& patterns, bool exact) {
  return std::any_of(patterns.begin(), patterns.end(),
                     [&](const std::string& pattern) { return matches(name, pattern, exact); });
}

bool passes_filters(const Entry& entry, const Options& options) {
  if (!options.filters.empty() && !matches_any(entry.name, options.filters, options.exact)) {
    return false;
  }
  if (matches_any(entry.name, options.skips, options.exact)) return false;
  return options.ignored != IgnoredMode::only || entry.ignored;
}

bool in_shard(std::size_t position, const Options& options) {
  // The total must not be zero, since it is the divisor; an index at or above it selects nothing.
  return !options.shard || position % options.shard->total == options.shard->index;
}

std::string quoted(const std::string& text) {
  return "'" + text + "'";
}

}  // namespace

std::string selection_terms(const Options& options) {
  std::string filters;
  for (const std::string& filter : options.filters) {
    filters += (filters.empty() ? "" : " or ") + quoted(filter);
  }
  std::string flags;
  const auto add_flag = [&](const std::string& flag) {
    flags += (flags.empty() ? "" : " ") + flag;
  };
  if (options.exact) add_flag("--exact");
  for (const std::string& skip : options.skips) add_flag("--skip " + quoted(skip));
  if (options.ignored == IgnoredMode::only) add_flag("--ignored");
  if (flags.empty()) return filters;
  // Filters a and b with exact matching give 'a' or 'b' (--exact); flags alone give just the
  // brackets.
  return filters.empty() ? "(" + flags + ")" : filters + " (" + flags + ")";
}

Selection select_entries(std::span<const Entry> catalogue, const Options& options) {
  Selection selection;
  std::size_t position = 0;  // among the entries the filters keep, which the shards divide
  for (const Entry& entry : catalogue) {
    if (!passes_filters(entry, options)) continue;
    // The position advances for every kept entry, even one left to another shard: with total 3 and
    // index 1, five kept entries yield positions 1 and 4, and matched becomes 5.
    if (in_shard(position++, options)) {
      bool runs = !entry.ignored || options.ignored != IgnoredMode::report;
      selection.entries.push_back({&entry, runs});
    }
  }
  selection.matched = position;
  selection.filtered_out = catalogue.size() - selection.entries.size();
  return selection;
}

}  // namespace runner
