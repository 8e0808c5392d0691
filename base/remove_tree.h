// Deleting a directory tree that a product may have tampered with: the one remover, for the
// sandbox homes, the sweep of abandoned ones and the guardian. Permissions taken away are
// given back (POSIX: the owner's rwx on directories; Windows: read-only cleared), and no link
// is ever followed out of the tree: a link goes as itself.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

namespace base {

// Best effort: whatever cannot be removed is left, and the rest goes. Returns nothing when the
// tree is gone (or was never there), else what kept it: the first call that failed, its path
// and the system's reason ("unlink /tmp/h/work/stuck: Operation not permitted"). POSIX holds
// two descriptors at most, however deep the tree, so that it works where other runs hold
// nearly all of them. Windows: an entry still held (a product being ended closes its handles
// as the system tears it down) is tried again until `retry_for` has passed since the call, one
// bound for the whole tree, and so is a root another process still holds open (delete pending
// until it lets go): within the bound it is gone when this returns. POSIX needs no retry: an
// open file can be unlinked.
std::optional<std::string> remove_tree(const std::filesystem::path& root,
                                       std::chrono::milliseconds retry_for) noexcept;

}  // namespace base
