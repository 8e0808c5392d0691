// The run's own notes (a leak tied to no running entry), collected once by the report
// stream for all its listeners, in the order they came, from any thread.
#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace runner {

class RunNotes {
 public:
  // A line that finds no memory is dropped: it is on standard error all the same.
  void add(std::string_view line) noexcept;
  // Every note from the FIRST-th on (0-based).
  std::vector<std::string> from(std::size_t first = 0) const;

 private:
  mutable std::mutex mutex_;  // held only to copy: never across a write
  std::vector<std::string> lines_;
};

}  // namespace runner
