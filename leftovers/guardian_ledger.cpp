#include "leftovers/guardian_ledger.h"

#include <charconv>

#include "base/path_text.h"
#include "base/remove_tree.h"

namespace leftovers {
namespace {

constexpr std::string_view kGroup = "group ";
constexpr std::string_view kMarked = "marked ";
constexpr std::string_view kPath = "path ";

// Windows: the suite's death closes its job handles, and the system ends the products in them
// just as the guardian hears of it; until their handles are closed, the files they held cannot
// go (a sharing violation, a delete left pending, a running image). Longer than a living
// suite waits for its homes, as it ends its products before it removes them.
constexpr std::chrono::milliseconds kHeldAfterTheSuitesDeathFor{1500};

}  // namespace

void GuardianLedger::take(std::string_view bytes) {
  for (auto end = bytes.find('\n'); end != std::string_view::npos; end = bytes.find('\n')) {
    pending_.append(bytes.substr(0, end));
    take_line(pending_);
    pending_.clear();
    bytes.remove_prefix(end + 1);
  }
  pending_.append(bytes);
}

void GuardianLedger::take_line(std::string_view line) {
  if (dismissed_) return;
  if (line == "bye") {
    dismissed_ = true;
  } else if (line.starts_with('+')) {
    requests_.emplace(line.substr(1));
  } else if (line.starts_with('-')) {
    if (auto it = requests_.find(line.substr(1)); it != requests_.end()) requests_.erase(it);
  }
}

GuardedWork GuardianLedger::outstanding() const {
  GuardedWork work;
  for (const std::string& request : requests_) {
    const std::string_view text = request;
    if (text.starts_with(kGroup)) {
      const std::string_view number = text.substr(kGroup.size());
      long group = 0;
      const auto [end, error] =
          std::from_chars(number.data(), number.data() + number.size(), group);
      // A whole number above 1 only: as a group, 0 is the guardian's own and 1 every process.
      if (error == std::errc() && end == number.data() + number.size() && group > 1) {
        work.groups.push_back(group);
      }
    } else if (text.starts_with(kMarked)) {
      work.marked.emplace_back(text.substr(kMarked.size()));
    } else if (text.starts_with(kPath)) {
      work.trees.push_back(base::path_from_text(text.substr(kPath.size())));
    }
  }
  return work;
}

void remove_outstanding_trees(const GuardedWork& work) noexcept {
  for (const std::filesystem::path& tree : work.trees)
    base::remove_tree(tree, kHeldAfterTheSuitesDeathFor);
}

}  // namespace leftovers
