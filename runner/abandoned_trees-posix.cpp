#include "runner/abandoned_trees.h"

#include <sys/stat.h>

#include <system_error>

namespace runner {
namespace {

// A link is removed, never followed.
void remove_tree(const std::filesystem::path& root) {
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::symlink_status(root, error);
  if (error) return;
  if (std::filesystem::is_directory(status)) {
    ::chmod(root.c_str(), S_IRWXU);
    std::vector<std::filesystem::path> children;
    for (std::filesystem::directory_iterator it(root, error), end; !error && it != end;
         it.increment(error)) {
      children.push_back(it->path());
    }
    for (const std::filesystem::path& child : children) remove_tree(child);
  }
  std::filesystem::remove(root, error);
}

}  // namespace

// No retries: the guardian removes the trees once the processes that were in them are gone.
void remove_abandoned_trees(const std::vector<std::filesystem::path>& roots) noexcept {
  try {
    for (const std::filesystem::path& root : roots) remove_tree(root);
  } catch (...) {
    // Out of memory for the names: what is left stays.
  }
}

}  // namespace runner
