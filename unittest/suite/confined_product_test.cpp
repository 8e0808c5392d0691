// A product that reaches outside its run, through the suite built against the reference
// product and the kernel's own Landlock: its write elsewhere fails with "Permission denied"
// and leaves no file (unless confinement is off or the folder is writable), a wrapper's
// write likewise, its TCP connection is refused unless allowed, and its SIGTERM to the suite
// is refused while the run goes on. Skipped where the kernel offers no Landlock, or not the
// ABI a case needs.
#include <arpa/inet.h>
#include <fmt/core.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "base/unique_fd.h"
#include "process/confinement.h"
#include "settings_run.h"
#include "unittest/support/scratch_directory.h"

namespace suite_test {
namespace {

using namespace std::chrono_literals;
using test_support::ScratchDirectory;

constexpr std::string_view kSignoff = "signoff_listener_exits_zero";
constexpr auto kSuiteLimit = 60s;

std::optional<std::string> lacks(int needed) {
  const process::ConfinementSupport& support = process::confinement_support();
  if (support.abi == 0) return "Landlock " + support.missing;
  if (support.abi < needed) {
    return fmt::format("this kernel's Landlock ABI {} is below {}", support.abi, needed);
  }
  return std::nullopt;
}

#define SKIP_WITHOUT_ABI(needed) \
  if (const auto reason = lacks(needed)) GTEST_SKIP() << *reason

// A scratch folder holding the suite's TMPDIR and, beside it, a folder outside the run.
class Places {
 public:
  Places() {
    std::filesystem::create_directory(tmpdir());
    std::filesystem::create_directory(outside());
  }
  std::filesystem::path tmpdir() const { return scratch_.path() / "tmp"; }
  std::filesystem::path outside() const { return scratch_.path() / "outside"; }
  std::filesystem::path escaped() const { return outside() / "escaped"; }
  // TEXT with ${OUTSIDE} and ${ESCAPED} filled in.
  std::string filled(std::string text) const {
    for (const auto& [name, value] :
         {std::pair{"${OUTSIDE}", outside().string()}, {"${ESCAPED}", escaped().string()}}) {
      for (std::size_t at; (at = text.find(name)) != std::string::npos;) {
        text.replace(at, std::string_view(name).size(), value);
      }
    }
    return text;
  }

 private:
  ScratchDirectory scratch_;
};

// The signoff scenario (or, with no scenario, every one) against faulty_vrel with FAULT.
test_support::ChildEnd run_faulty(const Places& places, std::string_view fault,
                                  std::vector<std::string> settings,
                                  std::string_view scenario = kSignoff) {
  for (std::string& setting : settings) setting = places.filled(setting);
  settings.insert(
      settings.end(),
      {fmt::format("VREL_EXE={}", faulty_product()), fmt::format("FAULTY_VREL_FAULT={}", fault),
       "FAULTY_VREL_OUTSIDE=" + places.escaped().string(), "TMPDIR=" + places.tmpdir().string()});
  std::vector<std::string> arguments{"--color", "never"};
  if (!scenario.empty()) arguments.insert(arguments.end(), {"--exact", std::string(scenario)});
  return run_sound_suite(arguments, settings, kSuiteLimit);
}

struct WriteCase {
  std::string_view name;
  std::string_view fault;
  std::vector<std::string> settings;  // ${OUTSIDE}, ${ESCAPED} filled in
  bool written;                       // the file outside appears, and the scenario passes
  std::string_view refusal = {};      // on standard output when not written
};

void PrintTo(const WriteCase& c, std::ostream* out) {
  *out << c.name;
}

const WriteCase kWriteCases[] = {
    // Confined by default: the product's write fails as it would for a file it may not write.
    {"product_confined",
     "write-outside",
     {},
     false,
     "faulty_vrel: cannot write ${ESCAPED}: Permission denied"},
    {"product_unconfined", "write-outside", {"FILE_DROP_CONFINE=0"}, true},
    {"product_folder_writable", "write-outside", {"FILE_DROP_WRITABLE=/nowhere:${OUTSIDE}"}, true},
    // The wrapper is confined with the product it starts.
    {"wrapper_confined",
     "",
     {"FILE_DROP_PRODUCT_WRAPPER=" RECORDING_WRAPPER " ${ESCAPED}"},
     false,
     "recording_wrapper: cannot write the record: Permission denied"},
    {"wrapper_folder_writable",
     "",
     {"FILE_DROP_PRODUCT_WRAPPER=" RECORDING_WRAPPER " ${ESCAPED}",
      "FILE_DROP_WRITABLE=${OUTSIDE}"},
     true},
};

class ConfinedWrites : public testing::TestWithParam<WriteCase> {};

TEST_P(ConfinedWrites, ReachOnlyTheAllowedFolders) {
  SKIP_WITHOUT_ABI(1);
  const WriteCase& c = GetParam();
  const Places places;
  const auto run = run_faulty(places, c.fault, c.settings);
  SCOPED_TRACE(test_support::describe(run));
  ASSERT_FALSE(run.hit_limit);
  EXPECT_EQ(std::filesystem::exists(places.escaped()), c.written);
  EXPECT_EQ(run.exit_code, c.written ? 0 : 101);
  if (!c.written) {
    EXPECT_NE(run.out.find(places.filled(std::string(c.refusal))), std::string::npos);
    // The run's note says it was confined, beside the refusal it explains.
    EXPECT_NE(run.out.find("\n  confined: writes to the home, TMPDIR and 8 device paths; no TCP"),
              std::string::npos);
  }
}

INSTANTIATE_TEST_SUITE_P(Kernel, ConfinedWrites, testing::ValuesIn(kWriteCases),
                         by_name<WriteCase>);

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
  int port() const { return port_; }
  int accepted() const {
    int count = 0;
    while (base::UniqueFd(::accept4(socket_.get(), nullptr, nullptr, SOCK_CLOEXEC))) ++count;
    return count;
  }

 private:
  base::UniqueFd socket_;
  int port_ = 0;
};

TEST(ConfinedNetwork, RefusesTheProductsTcpUnlessAllowed) {
  SKIP_WITHOUT_ABI(process::kTcpConfinementAbi);
  const Places places;
  const Listener listener;
  const std::string port = fmt::format("FAULTY_VREL_PORT={}", listener.port());
  const auto refused = run_faulty(places, "connect-out", {port});
  EXPECT_EQ(refused.exit_code, 101) << test_support::describe(refused);
  EXPECT_NE(refused.out.find(fmt::format(
                "faulty_vrel: cannot connect to 127.0.0.1:{}: Permission denied", listener.port())),
            std::string::npos)
      << refused.out;
  EXPECT_EQ(listener.accepted(), 0);
  const auto allowed = run_faulty(places, "connect-out", {port, "FILE_DROP_NETWORK=1"});
  EXPECT_EQ(allowed.exit_code, 0) << test_support::describe(allowed);
  EXPECT_NE(allowed.err.find("confinement: writes to the home, TMPDIR and 8 device paths; TCP "
                             "allowed (FILE_DROP_NETWORK=1); "),
            std::string::npos)
      << allowed.err;
  EXPECT_EQ(listener.accepted(), 1);
}

// Every scenario's product sends SIGTERM to the suite: each is refused, and the suite runs
// all six to their verdicts instead of ending as interrupted (the two that do not check the
// exit code pass).
TEST(ConfinedSignals, CannotEndTheSuite) {
  SKIP_WITHOUT_ABI(process::kScopeConfinementAbi);
  const Places places;
  const auto run = run_faulty(places, "signal-parent", {}, "");
  SCOPED_TRACE(test_support::describe(run));
  ASSERT_FALSE(run.hit_limit);
  EXPECT_EQ(run.exit_code, 101);
  EXPECT_NE(run.out.find("test result: FAILED. 2 passed; 4 failed;"), std::string::npos);
  EXPECT_NE(run.out.find("faulty_vrel: cannot signal the suite: Operation not permitted"),
            std::string::npos);
  EXPECT_EQ(run.err.find("interrupted"), std::string::npos);
}

}  // namespace
}  // namespace suite_test
