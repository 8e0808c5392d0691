// process::Command::confinement on Linux, with the kernel's own Landlock: a confined child
// writes only beneath its writable paths, reads everywhere, makes no TCP connection unless
// allowed, and signals nothing outside its own run; what it starts is confined alike, and
// the caller stays free. Skipped where the kernel offers no Landlock (or not the ABI a case
// needs).
#include "process/confinement.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "base/unique_fd.h"
#include "process/child.h"
#include "unittest/support/case_name.h"
#include "unittest/support/scratch_directory.h"

namespace {

using namespace std::chrono_literals;
using test_support::ScratchDirectory;

constexpr auto kLimit = 10s;

// GTEST_SKIP's condition: the reason when the kernel lacks ABI `needed`.
std::optional<std::string> lacks(int needed) {
  const process::ConfinementSupport& support = process::confinement_support();
  if (support.abi == 0) return "Landlock " + support.missing;
  if (support.abi < needed) {
    return "this kernel's Landlock ABI " + std::to_string(support.abi) + " is below " +
           std::to_string(needed);
  }
  return std::nullopt;
}

#define SKIP_WITHOUT_ABI(needed) \
  if (const auto reason = lacks(needed)) GTEST_SKIP() << *reason

// The probe's standard output for STEPS, confined by RULES when given.
std::string probe(const std::vector<std::string>& steps,
                  std::optional<process::Confinement> rules) {
  process::Command command;
  command.program = CONFINEMENT_PROBE;
  command.arguments = steps;
  command.confinement = std::move(rules);
  process::Child child(command);
  const process::ChildResult result = child.collect(kLimit);
  EXPECT_EQ(result.exit_code, 0) << result.standard_error.view();
  return std::string(result.standard_output.view());
}

// A scratch folder with `allowed/` (writable), `outside/` (not) and `outside/old` in it.
class Folders {
 public:
  Folders() {
    std::filesystem::create_directory(allowed());
    std::filesystem::create_directory(outside());
    std::ofstream(outside() / "old") << "old";
    std::ofstream(allowed() / "mine") << "mine";
  }
  std::filesystem::path allowed() const { return scratch_.path() / "allowed"; }
  std::filesystem::path outside() const { return scratch_.path() / "outside"; }
  // Paths in the steps: "A/" stands for allowed/, "O/" for outside/.
  std::string path(std::string_view text) const {
    if (text.starts_with("A/")) return (allowed() / text.substr(2)).string();
    if (text.starts_with("O/")) return (outside() / text.substr(2)).string();
    return std::string(text);
  }
  process::Confinement rules() const {
    return {.writable = {allowed(), "/dev/null", scratch_.path() / "missing"}};
  }

 private:
  ScratchDirectory scratch_;
};

struct FileCase {
  const char* name;
  std::vector<std::string_view> steps;  // paths as Folders::path spells them
  std::string_view printed;
  std::vector<std::string_view> present;  // afterwards
  std::vector<std::string_view> absent;
};

void PrintTo(const FileCase& row, std::ostream* out) {
  *out << row.name;
}

class ConfinedFiles : public testing::TestWithParam<FileCase> {};

TEST_P(ConfinedFiles, AreWrittenOnlyBeneathTheWritablePaths) {
  SKIP_WITHOUT_ABI(1);
  const FileCase& row = GetParam();
  const Folders folders;
  std::vector<std::string> steps;
  for (const std::string_view step : row.steps) steps.push_back(folders.path(step));
  EXPECT_EQ(probe(steps, folders.rules()), row.printed);
  for (const std::string_view path : row.present) {
    EXPECT_TRUE(std::filesystem::exists(folders.path(path))) << path;
  }
  for (const std::string_view path : row.absent) {
    EXPECT_FALSE(std::filesystem::exists(folders.path(path))) << path;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Kernel, ConfinedFiles,
    testing::Values(
        // Beneath a writable folder: made and written.
        FileCase{"write_allowed", {"write", "A/new"}, "write: ok\n", {"A/new"}, {}},
        // Anywhere else: refused, and nothing is made.
        FileCase{"write_outside", {"write", "O/new"}, "write: EACCES\n", {}, {"O/new"}},
        // An existing file elsewhere cannot be truncated or written either.
        FileCase{"overwrite_outside", {"write", "O/old"}, "write: EACCES\n", {"O/old"}, {}},
        FileCase{"mkdir_outside", {"mkdir", "O/dir"}, "mkdir: EACCES\n", {}, {"O/dir"}},
        // Nothing moves out of the writable folder, nor into it from outside.
        FileCase{"rename_out",
                 {"rename", "A/mine", "O/mine"},
                 "rename: EACCES\n",
                 {"A/mine"},
                 {"O/mine"}},
        FileCase{
            "rename_in", {"rename", "O/old", "A/old"}, "rename: EACCES\n", {"O/old"}, {"A/old"}},
        // Reading stays open everywhere.
        FileCase{"read_outside", {"read", "O/old"}, "read: ok\n", {}, {}},
        // A writable path may be one file.
        FileCase{"write_dev_null", {"write", "/dev/null"}, "write: ok\n", {}, {}},
        // What the child starts is confined as it is.
        FileCase{"forked_child_writes_outside",
                 {"fork", "write", "O/new", "write", "A/new"},
                 "write: EACCES\nwrite: ok\n",
                 {"A/new"},
                 {"O/new"}}),
    test_support::CaseName());

// The thread that confined itself ends with the spawn: this thread, and the next child it
// starts unconfined, may still write anywhere.
TEST(ConfinedSpawn, LeavesTheCallerAndLaterChildrenFree) {
  SKIP_WITHOUT_ABI(1);
  const Folders folders;
  EXPECT_EQ(probe({"write", folders.path("O/first")}, folders.rules()), "write: EACCES\n");
  EXPECT_EQ(probe({"write", folders.path("O/second")}, std::nullopt), "write: ok\n");
  std::ofstream(folders.outside() / "third") << "x";
  EXPECT_TRUE(std::filesystem::exists(folders.outside() / "third"));
}

// A TCP listener on 127.0.0.1 that counts the connections made to it.
class Listener {
 public:
  Listener() : socket_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    auto* where = reinterpret_cast<sockaddr*>(&address);
    socklen_t size = sizeof address;
    if (!socket_ || ::bind(socket_.get(), where, size) != 0 || ::listen(socket_.get(), 8) != 0 ||
        ::getsockname(socket_.get(), where, &size) != 0) {
      ADD_FAILURE() << "no listener: " << std::strerror(errno);
    }
    port_ = ntohs(address.sin_port);
  }
  std::string port() const { return std::to_string(port_); }
  int accepted() const {
    int count = 0;
    while (base::UniqueFd(::accept4(socket_.get(), nullptr, nullptr, SOCK_CLOEXEC))) ++count;
    return count;
  }

 private:
  base::UniqueFd socket_;
  int port_ = 0;
};

TEST(ConfinedNetwork, RefusesTcpUnlessAllowed) {
  SKIP_WITHOUT_ABI(process::kTcpConfinementAbi);
  const Listener listener;
  EXPECT_EQ(probe({"connect", listener.port(), "bind"}, process::Confinement{}),
            "connect: EACCES\nbind: EACCES\n");
  EXPECT_EQ(listener.accepted(), 0);
  EXPECT_EQ(probe({"connect", listener.port(), "bind"}, process::Confinement{.tcp_allowed = true}),
            "connect: ok\nbind: ok\n");
  EXPECT_EQ(listener.accepted(), 1);
}

TEST(ConfinedSignals, ReachOnlyTheChildsOwnRun) {
  SKIP_WITHOUT_ABI(process::kScopeConfinementAbi);
  // Not this process; within the run, its own child may signal it.
  EXPECT_EQ(probe({"kill-parent", "fork", "kill-parent"}, process::Confinement{}),
            "kill-parent: EPERM\nkill-parent: ok\n");
  // Nor another confined run's child.
  process::Command sleeper;
  sleeper.program = CONFINEMENT_PROBE;
  sleeper.arguments = {"sleep", "30"};
  sleeper.confinement = process::Confinement{};
  process::Child other(sleeper);
  EXPECT_EQ(probe({"kill", std::to_string(other.pid())}, process::Confinement{}), "kill: EPERM\n");
  // An unconfined child may (SIGURG is ignored by default).
  EXPECT_EQ(probe({"kill", std::to_string(other.pid())}, std::nullopt), "kill: ok\n");
}

}  // namespace
