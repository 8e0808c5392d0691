// The guardian's bookkeeping, the same on every platform: it reads the suite's requests from
// its channel, a line each ("+path P" registers, "-path P" withdraws one registration, "bye"
// dismisses it), and says what is still registered when the channel closes without a bye;
// and its last step, removing the trees, once it has ended what ran in them.
#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace leftovers {

// What the suite registered and did not withdraw, each kind sorted.
struct GuardedWork {
  std::vector<long> groups;         // "group N": a process group to kill
  std::vector<std::string> marked;  // "marked NAME=VALUE": processes whose environment holds it
  std::vector<std::filesystem::path> trees;  // "path P": a tree to remove (P in UTF-8)
};

class GuardianLedger {
 public:
  // Bytes as read from the channel: a line may come in pieces, or several in one read.
  void take(std::string_view bytes);
  // Whether the suite said bye: it released everything itself, and the guardian may go.
  bool dismissed() const noexcept { return dismissed_; }
  GuardedWork outstanding() const;

 private:
  void take_line(std::string_view line);

  std::multiset<std::string, std::less<>> requests_;  // registered twice, withdrawn twice
  std::string pending_;                               // the start of a line not yet ended
  bool dismissed_ = false;
};

// Removes each registered tree, never following a link out of it. Best effort, nothing
// reported: the suite is gone.
void remove_outstanding_trees(const GuardedWork& work) noexcept;

}  // namespace leftovers
