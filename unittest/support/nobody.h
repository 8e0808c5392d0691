// For death-test children that must feel permissions: root ignores them, so such a child
// drops to the unprivileged user nobody first.
#pragma once

#include <filesystem>

namespace test_support {

inline constexpr unsigned kNobody = 65534;

// setgid/setuid to nobody when running as root; nothing otherwise. Throws std::system_error.
void become_nobody_if_root();

// A new directory `parent`/"parent" that such a child can write in, its `parent` made
// enterable by others (when running as root); the test removes it as itself.
std::filesystem::path directory_for_nobody(const std::filesystem::path& parent);

}  // namespace test_support
