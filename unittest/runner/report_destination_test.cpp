// Where --junit writes on Linux: a regular file replaced whole, a link's target replaced with
// the link kept, and a FIFO, a descriptor (/dev/fd/N), a socket or a device written straight
// through, each node left what it was; a full disk or device is a failed report naming the
// system's reason, leaving what was there before.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "runner/exit_status.h"
#include "unittest/runner/run_capture.h"
#include "unittest/runner/sample_catalogue.h"
#include "unittest/support/case_name.h"
#include "unittest/support/scratch_directory.h"
#include "unittest/support/small_file_system.h"

namespace runner_test {
namespace {

using test_support::CaseName;
using test_support::PrintTo;  // found by argument lookup for this file's table rows
using test_support::ScratchDirectory;
namespace fs = std::filesystem;

const std::vector<std::string> kTwoEntries = {"--exact", "alpha", "gamma"};

// Everything a reader gets from FD until its end.
std::string read_to_end(int fd) {
  std::string text;
  char buffer[4096];
  ssize_t got = 0;
  while ((got = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(got));
  return text;
}

// The report a run of kTwoEntries writes to a plain file.
std::string plain_report() {
  ScratchDirectory dir;
  std::vector<std::string> args = kTwoEntries;
  args.insert(args.end(), {"--junit", dir.file("plain.xml")});
  run_captured(sample_catalogue(), args);
  return mask_times(read_file(dir.file("plain.xml")));
}

// A destination made in a scratch directory: the path given to --junit, and, once the run
// has ended, what it received and whether the node is still what it was.
struct Destination {
  std::string path;
  std::function<std::string()> received;
  std::function<bool()> node_kept;
  std::vector<int> to_close_after_run{};
};

struct DestinationCase {
  std::string description;
  std::function<Destination(const ScratchDirectory&)> make;
};

// A reader on its own thread, as `cat r.xml &` would be.
std::function<std::string()> reader_of(int fd) {
  auto reading = std::make_shared<std::future<std::string>>(std::async(std::launch::async, [fd] {
    std::string text = read_to_end(fd);
    close(fd);
    return mask_times(text);
  }));
  return [reading] { return reading->get(); };
}

Destination fifo(const ScratchDirectory& dir) {
  const std::string path = dir.file("r.xml");
  if (mkfifo(path.c_str(), 0600) != 0) ADD_FAILURE() << "mkfifo";
  // Opened for reading before the run, without waiting for the writer.
  const int reader = open(path.c_str(), O_RDONLY | O_NONBLOCK);
  fcntl(reader, F_SETFL, fcntl(reader, F_GETFL) & ~O_NONBLOCK);
  // Held open until the run has it, so that the reader does not see an end before it.
  const int holder = open(path.c_str(), O_WRONLY);
  return {path, reader_of(reader), [path] { return fs::is_fifo(path); }, {holder}};
}

Destination link_to_existing(const ScratchDirectory& dir) {
  fs::create_directory(dir.path() / "reports");
  const fs::path target = dir.path() / "reports" / "target.xml";
  { std::ofstream(target) << "an earlier report\n"; }
  fs::create_symlink("reports/target.xml", dir.path() / "link.xml");
  return {dir.file("link.xml"), [target] { return mask_times(read_file(target.string())); },
          [&dir] { return fs::is_symlink(dir.path() / "link.xml"); }};
}

Destination link_to_nothing_yet(const ScratchDirectory& dir) {
  const fs::path target = dir.path() / "target.xml";
  fs::create_symlink(target, dir.path() / "link.xml");
  return {dir.file("link.xml"), [target] { return mask_times(read_file(target.string())); },
          [&dir] { return fs::is_symlink(dir.path() / "link.xml"); }};
}

Destination descriptor(const ScratchDirectory& /*dir*/) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) ADD_FAILURE() << "pipe";
  return {"/dev/fd/" + std::to_string(ends[1]), reader_of(ends[0]), [] { return true; }, {ends[1]}};
}

Destination unix_socket(const ScratchDirectory& dir) {
  const std::string path = dir.file("r.sock");
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  path.copy(address.sun_path, sizeof address.sun_path - 1);
  const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The cast is the sockets API's own.
  if (bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener, 1) != 0) {
    ADD_FAILURE() << "a socket to listen on";
  }
  auto reading = std::make_shared<std::future<std::string>>(std::async(std::launch::async, [=] {
    const int connection = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    close(listener);
    if (connection < 0) return std::string("(no connection)");
    std::string text = read_to_end(connection);
    close(connection);
    return mask_times(text);
  }));
  return {path, [reading] { return reading->get(); },
          [path] {
            struct stat status {};
            return stat(path.c_str(), &status) == 0 && S_ISSOCK(status.st_mode);
          }};
}

Destination device(const ScratchDirectory& dir) {
  const std::string path = dir.file("null");
  if (mknod(path.c_str(), S_IFCHR | 0600, makedev(1, 3)) != 0) return {};  // not root
  return {path, [] { return std::string("(gone)"); },
          [path] {
            struct stat status {};
            return stat(path.c_str(), &status) == 0 && S_ISCHR(status.st_mode) &&
                   status.st_rdev == makedev(1, 3);
          }};
}

class JunitDestination : public testing::TestWithParam<DestinationCase> {};

TEST_P(JunitDestination, GetsTheWholeReportAndStaysWhatItWas) {
  ScratchDirectory dir;
  const std::string expected = plain_report();
  Destination destination = GetParam().make(dir);
  if (destination.path.empty()) GTEST_SKIP() << "no device node can be made here (root only)";
  std::vector<std::string> args = kTwoEntries;
  args.insert(args.end(), {"--junit", destination.path});
  const Captured run = run_captured(sample_catalogue(), args);
  for (const int fd : destination.to_close_after_run) close(fd);
  EXPECT_EQ(run.status, runner::kExitSuccess) << run.err;
  const std::string received = destination.received();
  if (received != "(gone)") {
    EXPECT_EQ(received, expected);
  }
  EXPECT_TRUE(destination.node_kept());
  EXPECT_FALSE(fs::exists(destination.path + ".tmp"));
}

INSTANTIATE_TEST_SUITE_P(Nodes, JunitDestination,
                         testing::Values(
                             // the whole report reaches the reader, once; the FIFO stays
                             DestinationCase{"fifo", fifo},
                             // the target is replaced; the link stays a link
                             DestinationCase{"link_to_an_earlier_report", link_to_existing},
                             // a dangling link: its target is made
                             DestinationCase{"link_to_nothing_yet", link_to_nothing_yet},
                             // a pipe as /dev/fd/N, as a shell's >(…) gives
                             DestinationCase{"dev_fd", descriptor},
                             // a listening Unix socket: connected to, not opened
                             DestinationCase{"unix_socket", unix_socket},
                             // a device node of the test's own, the same as /dev/null
                             DestinationCase{"character_device", device}),
                         CaseName());

// A device that takes nothing (the same as /dev/full): a failed report naming the reason, and
// the node left as it is.
TEST(JunitDestination, FullDeviceIsAFailedReportNamingTheReason) {
  ScratchDirectory dir;
  const std::string path = dir.file("full");
  if (mknod(path.c_str(), S_IFCHR | 0600, makedev(1, 7)) != 0) {
    GTEST_SKIP() << "no device node can be made here (root only)";
  }
  const Captured run = run_captured(sample_catalogue(), {"alpha", "--junit", path});
  EXPECT_EQ(run.status, runner::kExitReportFailed);
  EXPECT_EQ(run.err, "error: writing " + path + " failed: No space left on device\n");
  struct stat status {};
  ASSERT_EQ(stat(path.c_str(), &status), 0);
  EXPECT_TRUE(S_ISCHR(status.st_mode));
}

struct FullDiskCase {
  std::string description;
  bool earlier_report;  // one is already at the path
};

class JunitOnAFullDisk : public testing::TestWithParam<FullDiskCase> {};

// Status 74 with the system's reason; no temporary is left, and an earlier report stays.
TEST_P(JunitOnAFullDisk, FailsNamingTheReasonAndLeavesWhatWasThere) {
  ScratchDirectory dir;
  const test_support::SmallFileSystem disk(dir.path());
  if (!disk.mounted()) GTEST_SKIP() << disk.why_not();
  const fs::path report = disk.path() / "r.xml";
  if (GetParam().earlier_report) std::ofstream(report) << "an earlier report\n";
  disk.fill();
  const Captured run = run_captured(sample_catalogue(), {"alpha", "--junit", report.string()});
  EXPECT_EQ(run.status, runner::kExitReportFailed);
  EXPECT_EQ(run.err, "error: writing " + report.string() + " failed: No space left on device\n");
  std::vector<std::string> left;
  for (const fs::directory_entry& entry : fs::directory_iterator(disk.path())) {
    left.push_back(entry.path().filename().string());
  }
  std::sort(left.begin(), left.end());
  const std::vector<std::string> expected_left = GetParam().earlier_report
                                                     ? std::vector<std::string>{"filler", "r.xml"}
                                                     : std::vector<std::string>{"filler"};
  EXPECT_EQ(left, expected_left);
  if (GetParam().earlier_report) {
    EXPECT_EQ(read_file(report.string()), "an earlier report\n");
  }
}

INSTANTIATE_TEST_SUITE_P(Disks, JunitOnAFullDisk,
                         testing::Values(FullDiskCase{"nothing_there_before", false},
                                         FullDiskCase{"an_earlier_report", true}),
                         CaseName());

}  // namespace
}  // namespace runner_test
