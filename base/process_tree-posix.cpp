/*
 * Walks the process tree downwards through the per-thread children files in /proc. Each call reads
 * the live system, so processes may start or end during the walk.
 */
#include "base/process_tree.h"

#include <algorithm>
#include <sstream>
#include <string>

#include "base/held_process.h"

namespace base {
namespace {

void append_children(pid_t pid, std::vector<pid_t>& pids) {
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  // None when it has ended meanwhile.
  for (const pid_t task : numbered_entries(tasks)) {
    // A thread that ended since the listing gives an empty text, hence no children.
    std::istringstream children(
        read_proc_file(tasks + "/" + std::to_string(task) + "/children").value_or(""));
    for (pid_t child = 0; children >> child;) pids.push_back(child);
  }
}

}  // namespace

std::vector<pid_t> children_of(pid_t pid) {
  std::vector<pid_t> pids;
  append_children(pid, pids);
  return pids;
}

std::vector<pid_t> descendants_of(pid_t pid, std::span<const pid_t> spared) {
  std::vector<pid_t> found = children_of(pid);
  // Spared children go before the walk starts, so nothing below them is visited through them.
  std::erase_if(found, [&](pid_t child) {
    return std::find(spared.begin(), spared.end(), child) != spared.end();
  });
  // The list is also the queue: each visit appends to it, and the loop reaches the additions. An
  // index survives the reallocation that would invalidate an iterator.
  for (std::size_t next = 0; next < found.size(); ++next) append_children(found[next], found);
  return found;
}

}  // namespace base
