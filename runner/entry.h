// One catalogue entry: what the runner needs to select, run and report a test.
// Catalogues are constant tables of these, handed whole to runner::run_main.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace runner {

struct SourceLocation {
  std::string_view file{};
  unsigned line = 0;
  unsigned column = 0;
};

// "FILE:LINE:COLUMN", as compilers name a place; empty when the file is unknown.
inline std::string location_text(const SourceLocation& location) {
  if (location.file.empty()) return {};
  return std::string(location.file) + ':' + std::to_string(location.line) + ':' +
         std::to_string(location.column);
}

struct Entry {
  std::string_view name{};                          // registered name; filters and reports use it
  bool ignored = false;                             // skipped unless --ignored/--include-ignored
  std::optional<std::string_view> ignore_reason{};  // shown beside an ignored entry
  SourceLocation location{};                        // where the test function is declared
  bool expects_failure = false;                     // a throwing test then counts as a pass
  void (*run)() = nullptr;                          // passes by returning, fails by throwing
};

}  // namespace runner
