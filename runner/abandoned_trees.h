// How the guardian removes the directory trees a dead suite left registered: best effort,
// nothing reported (the suite is gone), and never following a link out of a tree. The
// guardian's own remover: the runner knows nothing of the fixtures that made the trees.
#pragma once

#include <filesystem>
#include <vector>

namespace runner {

// Gives back what a product took away (POSIX: permissions; Windows: read-only) and removes
// each tree. Windows: what the products still hold while their jobs end them is tried again,
// within one bound for all the trees.
void remove_abandoned_trees(const std::vector<std::filesystem::path>& roots) noexcept;

}  // namespace runner
