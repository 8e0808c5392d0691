// Confining a child before its program starts: where it may write, whether it may use TCP,
// and that it reaches nothing outside its own run by signal or abstract socket (POSIX: the
// kernel's Landlock, as far as the running kernel offers it; Windows: not available).
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace process {

// The rules of one confined run, in plain terms.
struct Confinement {
  // Beneath each (a folder, or one file such as /dev/null) the child may create, write,
  // remove, rename, truncate and make nodes; nowhere else. Reading and executing stay open.
  // A path that does not exist (yet) is left out.
  std::vector<std::filesystem::path> writable{};
  bool tcp_allowed = false;  // else TCP bind and connect are refused
  // Signals and abstract Unix sockets are always kept within the run, where offered.
};

// The first Landlock ABI that confines each part.
inline constexpr int kTcpConfinementAbi = 4;
inline constexpr int kScopeConfinementAbi = 6;

// What this machine offers: the Landlock ABI version, or 0 and why there is none.
struct ConfinementSupport {
  int abi = 0;
  // "not available (this kernel has no Landlock)", "not available on Windows"
  std::string missing{};
};

// Asked of the kernel once, then remembered.
const ConfinementSupport& confinement_support();

// Runs STEP on a new thread that first restricts itself to RULES, so that whatever STEP
// starts is confined for good while the caller stays free; the thread then ends and is never
// reused. What STEP or the restriction throws is thrown here (std::system_error naming the
// failed call). Needs confinement_support().abi > 0.
void run_confined(const Confinement& rules, const std::function<void()>& step);

}  // namespace process
