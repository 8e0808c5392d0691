// The suite killed outright (SIGKILL: no cleanup of its own can run) while its products
// hang, each with a child in its process group and one in a session of its own: its
// guardian kills them all and deletes every sandbox home, within moments. The suite here is
// built against misbehaving_product, whose runs sleep until killed.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "marked_processes.h"
#include "unittest/support/child.h"
#include "unittest/support/eventually.h"
#include "unittest/support/scratch_directory.h"

namespace robustness {
namespace {

using namespace std::chrono_literals;
using test_support::eventually;
using test_support::ScratchDirectory;

// Six scenarios at once, each a product, the child in its group and the one in its session.
constexpr std::size_t kRunningProducts = 18;
constexpr auto kStartWithin = 20s;
constexpr auto kCleanWithin = 2s;

TEST(KilledSuite, LeavesNoProcessAndNoSandboxHome) {
  ScratchDirectory tmpdir;
  ProcessMarker marker;
  test_support::Child suite(
      {.argv = {SLEEPY_SUITE, "--test-threads", "6"},
       .environment = test_support::environment_with(
           {"TMPDIR", "MISBEHAVING_SESSION_CHILD"},
           {"TMPDIR=" + tmpdir.path().string(), "MISBEHAVING_SESSION_CHILD=1"})});
  // The guardian among them.
  const std::size_t products = marker.wait_for_marked(suite, kRunningProducts + 1, kStartWithin);
  ASSERT_EQ(products, kRunningProducts + 1) << "the products did not all start";
  ASSERT_EQ(tmpdir.entries().size(), 6U) << "a sandbox home per scenario while products run";

  ASSERT_EQ(::kill(suite.pid(), SIGKILL), 0);
  const test_support::ChildEnd end = suite.finish(5s);
  EXPECT_EQ(end.signal, SIGKILL);

  EXPECT_TRUE(eventually([&] { return marker.marked().empty(); }, kCleanWithin))
      << marker.marked().size() << " marked process(es) alive after " << kCleanWithin.count()
      << " ms";
  EXPECT_TRUE(eventually([&] { return tmpdir.entries().empty(); }, kCleanWithin))
      << "sandbox homes left: " << testing::PrintToString(tmpdir.entries());
}

}  // namespace
}  // namespace robustness
