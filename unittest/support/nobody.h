// For death-test children that must feel permissions: root ignores them, so such a child
// drops to the unprivileged user nobody first.
#pragma once

namespace test_support {

inline constexpr unsigned kNobody = 65534;

// setgid/setuid to nobody when running as root; nothing otherwise. Throws std::system_error.
void become_nobody_if_root();

}  // namespace test_support
