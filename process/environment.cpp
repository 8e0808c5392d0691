/*
 * Builds a child's environment by dropping the inherited entries that an override names, then
 * appending the overrides. Both public functions go through merged(), which is handed the
 * platform's way of reading a name and of telling whether two are the same. Overrides are checked
 * and folded before any entry is copied, so a bad one throws early. The Windows function then
 * sorts the outcome, while the POSIX one leaves the order alone.
 */
#include "process/environment.h"

#include <algorithm>
#include <stdexcept>
#include <string_view>

namespace process {
namespace {

// The name of a POSIX entry: the text before its first '=', or all of it when it has none.
std::string_view entry_name(std::string_view entry) {
  return entry.substr(0, std::min(entry.find('='), entry.size()));
}

// The name of a Windows entry: a leading '=' belongs to the name.
std::string_view windows_entry_name(std::string_view entry) {
  // For "=C:=C:\x" the search from index 1 stops at index 3 and gives "=C:"; from index 0 the name
  // would be empty.
  return entry.substr(0, std::min(entry.find('=', 1), entry.size()));
}

void check_variable(const EnvironmentVariable& variable) {
  // The explicit length 2 keeps the NUL in the set, as the literal alone would end at it. Refusing
  // '=' also means no override can set a name like "=C:".
  const bool bad_name = variable.name.empty() || variable.name.find_first_of(std::string_view(
                                                     "=\0", 2)) != std::string::npos;
  if (bad_name) throw std::invalid_argument("bad environment variable name: " + variable.name);
  if (variable.value.find('\0') != std::string::npos) {
    throw std::invalid_argument("environment variable " + variable.name + " holds a NUL byte");
  }
}

// Overrides with repeated names (by `same`) folded into one entry each: first position,
// last value.
template <typename Same>
std::vector<EnvironmentVariable> folded(std::span<const EnvironmentVariable> overrides, Same same) {
  std::vector<EnvironmentVariable> result;
  for (const EnvironmentVariable& variable : overrides) {
    check_variable(variable);
    auto found = std::find_if(result.begin(), result.end(),
                              [&](const auto& seen) { return same(seen.name, variable.name); });
    if (found == result.end()) {
      result.push_back(variable);
    } else {
      // Only the value changes, so the first spelling stays: with a case-blind `same`, Path=1 then
      // PATH=2 gives Path=2.
      found->value = variable.value;
    }
  }
  return result;
}

// The entries of `inherited` whose name (by `name_of`) no override has (by `same`), then
// each override as NAME=VALUE.
template <typename Entries, typename NameOf, typename Same>
std::vector<std::string> merged(const Entries& inherited,
                                std::span<const EnvironmentVariable> overrides, NameOf name_of,
                                Same same) {
  const std::vector<EnvironmentVariable> set = folded(overrides, same);
  const auto overridden = [&](std::string_view name) {
    return std::any_of(set.begin(), set.end(), [&](const auto& v) { return same(v.name, name); });
  };
  std::vector<std::string> result;
  for (std::string_view entry : inherited) {
    // Inherited duplicates are not folded: they all go when overridden, and all stay otherwise.
    if (!overridden(name_of(entry))) result.emplace_back(entry);
  }
  for (const EnvironmentVariable& variable : set) {
    result.push_back(variable.name + '=' + variable.value);
  }
  return result;
}

// The entries of a null-terminated array, as a range merged() can walk.
std::vector<std::string_view> entries_of(const char* const* inherited) {
  std::vector<std::string_view> entries;
  // A null array counts as empty. The views point into the caller's strings, which must last until
  // merged() has copied them.
  for (const char* const* entry = inherited; entry != nullptr && *entry != nullptr; ++entry) {
    entries.emplace_back(*entry);
  }
  return entries;
}

char ascii_upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

}  // namespace

std::vector<std::string> merge_environment(const char* const* inherited,
                                           std::span<const EnvironmentVariable> overrides) {
  return merged(entries_of(inherited), overrides, entry_name,
                [](std::string_view a, std::string_view b) { return a == b; });
}

int compare_names_ignoring_ascii_case(std::string_view left, std::string_view right) {
  const std::size_t common = std::min(left.size(), right.size());
  for (std::size_t i = 0; i < common; ++i) {
    // Compared as unsigned, so bytes from 0x80 up sort after ASCII even where char is signed.
    const auto l = static_cast<unsigned char>(ascii_upper(left[i]));
    const auto r = static_cast<unsigned char>(ascii_upper(right[i]));
    if (l != r) return l < r ? -1 : 1;
  }
  if (left.size() == right.size()) return 0;
  // After an equal common part the shorter name comes first: PATH before PATHEXT.
  return left.size() < right.size() ? -1 : 1;
}

std::vector<std::string> merge_windows_environment(std::span<const std::string> inherited,
                                                   std::span<const EnvironmentVariable> overrides,
                                                   NameOrder order) {
  // Taken from `order`, so that folding and sorting agree on which names are the same.
  const auto same = [order](std::string_view a, std::string_view b) { return order(a, b) == 0; };
  std::vector<std::string> result = merged(inherited, overrides, windows_entry_name, same);
  // Sorts by name, not by whole entry: '1' is below '=' in ASCII, so whole entries would put A1=x
  // before A=1, though A comes before A1.
  std::stable_sort(result.begin(), result.end(), [order](const auto& a, const auto& b) {
    const std::string_view name_a = windows_entry_name(a);
    const std::string_view name_b = windows_entry_name(b);
    const bool drive_a = name_a.starts_with('=');
    const bool drive_b = name_b.starts_with('=');
    // The order alone would not put these first: with the default one, a name starting with a
    // digit sorts before "=C:".
    if (drive_a != drive_b) return drive_a;
    return order(name_a, name_b) < 0;
  });
  return result;
}

}  // namespace process
