/*
 * Runs a step on a fresh thread that has first put itself under a Landlock ruleset, because such a
 * restriction binds the calling thread and its later children and cannot be lifted. On that thread
 * the ruleset is created, given one rule per writable path and then enforced, and only after that
 * does the step run. The ABI number found by a single probe decides which rights are handled and
 * how many bytes of the attribute struct the kernel is given. An exception on the thread is
 * carried back and rethrown to the caller.
 */
#include "process/confinement.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>
#include <thread>

#include "base/system_error.h"
#include "base/unique_fd.h"

namespace process {
namespace {

// The kernel's Landlock interface (include/uapi/linux/landlock.h), spelled here: the
// system's headers may predate the parts after ABI 2. The numbers are fixed by the kernel.
constexpr long kCreateRuleset = 444;
constexpr long kAddRule = 445;
constexpr long kRestrictSelf = 446;
constexpr unsigned kRulesetVersion = 1U << 0;
constexpr int kRulePathBeneath = 1;

struct RulesetAttr {
  std::uint64_t handled_access_fs;
  std::uint64_t handled_access_net;  // ABI 4
  std::uint64_t scoped;              // ABI 6
};

// Packed to match the kernel's own layout: 12 bytes, with no padding after the descriptor.
struct __attribute__((packed)) PathBeneathAttr {
  std::uint64_t allowed_access;
  std::int32_t parent_fd;
};

constexpr std::uint64_t kWriteFile = 1ULL << 1;
constexpr std::uint64_t kRemoveDir = 1ULL << 4;
constexpr std::uint64_t kRemoveFile = 1ULL << 5;
constexpr std::uint64_t kMakeChar = 1ULL << 6;
constexpr std::uint64_t kMakeDir = 1ULL << 7;
constexpr std::uint64_t kMakeReg = 1ULL << 8;
constexpr std::uint64_t kMakeSock = 1ULL << 9;
constexpr std::uint64_t kMakeFifo = 1ULL << 10;
constexpr std::uint64_t kMakeBlock = 1ULL << 11;
constexpr std::uint64_t kMakeSym = 1ULL << 12;
constexpr std::uint64_t kRefer = 1ULL << 13;     // ABI 2
constexpr std::uint64_t kTruncate = 1ULL << 14;  // ABI 3
constexpr std::uint64_t kBindTcp = 1ULL << 0;
constexpr std::uint64_t kConnectTcp = 1ULL << 1;
constexpr std::uint64_t kScopeAbstractSocket = 1ULL << 0;
constexpr std::uint64_t kScopeSignal = 1ULL << 1;

// What changes the file system; reading and executing are not handled, so stay open.
std::uint64_t handled_writes(int abi) {
  std::uint64_t access = kWriteFile | kRemoveDir | kRemoveFile | kMakeChar | kMakeDir | kMakeReg |
                         kMakeSock | kMakeFifo | kMakeBlock | kMakeSym;
  // The kernel rejects a ruleset that names rights it does not know, so each later right waits for
  // its ABI: ABI 2 gets kRefer but not kTruncate.
  if (abi >= 2) access |= kRefer;
  if (abi >= 3) access |= kTruncate;
  return access;
}

// Only these apply to a file that is not a directory; others make the rule fail.
constexpr std::uint64_t kFileAccess = kWriteFile | kTruncate;

ConfinementSupport probe() {
  // With a null attribute, size 0 and the version flag, the call returns the ABI number instead of
  // a descriptor, so there is nothing to close.
  const long abi = ::syscall(kCreateRuleset, nullptr, 0, kRulesetVersion);
  if (abi > 0) return {.abi = static_cast<int>(abi)};
  if (errno == ENOSYS) return {.missing = "not available (this kernel has no Landlock)"};
  if (errno == EOPNOTSUPP) {
    return {.missing = "not available (Landlock is turned off in this kernel)"};
  }
  // A container's seccomp filter, for one.
  return {.missing = std::string("not available (the Landlock calls are refused: ") +
                     std::strerror(errno) + ")"};
}

base::UniqueFd make_ruleset(const Confinement& rules, int abi) {
  RulesetAttr attr{.handled_access_fs = handled_writes(abi), .handled_access_net = 0, .scoped = 0};
  // The size covers just the fields this ABI knows: 8 bytes below ABI 4, 16 for ABI 4 and 5, 24
  // from ABI 6.
  std::size_t size = sizeof attr.handled_access_fs;
  if (abi >= kTcpConfinementAbi) {
    // A handled right with no rule granting it is denied everywhere, and no port rule is added
    // here, so both TCP calls are refused.
    if (!rules.tcp_allowed) attr.handled_access_net = kBindTcp | kConnectTcp;
    size += sizeof attr.handled_access_net;
  }
  if (abi >= kScopeConfinementAbi) {
    attr.scoped = kScopeAbstractSocket | kScopeSignal;
    size += sizeof attr.scoped;
  }
  base::UniqueFd ruleset(static_cast<int>(::syscall(kCreateRuleset, &attr, size, 0U)));
  if (!ruleset) base::throw_errno("landlock_create_ruleset");
  return ruleset;
}

// Allows the handled writes beneath PATH; a path that is missing or cannot be reached is
// left out (nothing can be written there then).
void allow_writes(int ruleset, const std::filesystem::path& path, std::uint64_t handled) {
  // O_PATH is enough to name a place in a rule and needs no read or write permission on the file
  // itself.
  base::UniqueFd beneath(::open(path.c_str(), O_PATH | O_CLOEXEC));
  if (!beneath) {
    if (errno == ENOENT || errno == EACCES || errno == ENOTDIR) return;
    base::throw_errno("open", path.native());
  }
  struct stat status {};
  if (::fstat(beneath.get(), &status) != 0) base::throw_errno("fstat", path.native());
  // A rule may grant only rights the ruleset handles. For a file such as /dev/null that leaves
  // write and truncate from ABI 3, and write alone below it.
  PathBeneathAttr attr{.allowed_access = S_ISDIR(status.st_mode) ? handled : handled & kFileAccess,
                       .parent_fd = beneath.get()};
  if (attr.allowed_access == 0) return;
  if (::syscall(kAddRule, ruleset, kRulePathBeneath, &attr, 0U) != 0) {
    base::throw_errno("landlock_add_rule", path.native());
  }
}

// Restricts the calling thread for good.
void confine_this_thread(const Confinement& rules) {
  const int abi = confinement_support().abi;
  if (abi <= 0) throw std::logic_error("Landlock is not available");
  const base::UniqueFd ruleset = make_ruleset(rules, abi);
  const std::uint64_t handled = handled_writes(abi);
  for (const std::filesystem::path& path : rules.writable) {
    allow_writes(ruleset.get(), path, handled);
  }
  // Must come before the restriction: the kernel refuses that to a thread which has neither
  // no_new_privs nor CAP_SYS_ADMIN.
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) base::throw_errno("prctl PR_SET_NO_NEW_PRIVS");
  if (::syscall(kRestrictSelf, ruleset.get(), 0U) != 0) base::throw_errno("landlock_restrict_self");
}

}  // namespace

const ConfinementSupport& confinement_support() {
  static const ConfinementSupport support = probe();
  return support;
}

void run_confined(const Confinement& rules, const std::function<void()>& step) {
  std::exception_ptr failure;
  // An exception leaving a thread would end the process, so everything is caught, the
  // restriction's own errors included. Capturing by reference is sound because the caller waits in
  // join, which also makes the write to failure visible before it is read.
  std::thread confined([&]() noexcept {
    try {
      confine_this_thread(rules);
      step();
    } catch (...) {
      failure = std::current_exception();
    }
  });
  confined.join();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace process
