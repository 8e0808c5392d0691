// What is under a drop name is not always a drop: links are not followed, FIFOs not
// waited on, directories and oversized files not read. Each is skipped with one warning.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "sandbox.h"

namespace vrel_test {
namespace {

// The size limit of a drop: 1024 * 1024 = 1048576, the number quoted in the warning. The tests use
// exactly this size and one byte more.
constexpr std::size_t kMiB = std::size_t{1024} * 1024;
// Stands in the link's target alone, so finding it in the output would prove that the link was
// followed.
constexpr std::string_view kLinkedText = "text reached through a link";

struct EntryCase {
  const char* name;
  // Puts the entry at the commune drop's path.
  std::function<void(const Sandbox&, const std::filesystem::path&)> place;
  const char* warning;  // why it is skipped
};
void PrintTo(const EntryCase& row, std::ostream* out) {
  *out << row.name;
}

// The target is an ordinary small file, so the link itself is the one reason left to skip the
// entry.
void place_symlink(const Sandbox& sandbox, const std::filesystem::path& drop) {
  const auto target = sandbox.root() / "elsewhere.md";
  write_file(target, kLinkedText);
  std::filesystem::create_symlink(target, drop);
}

// Nobody opens the other end, so a plain blocking open for reading would hang the program until
// the run limit.
void place_fifo(const Sandbox&, const std::filesystem::path& drop) {
  if (::mkfifo(drop.c_str(), 0600) != 0) throw std::runtime_error("mkfifo " + drop.string());
}

void place_directory(const Sandbox&, const std::filesystem::path& drop) {
  std::filesystem::create_directory(drop);
}

// 1048577 bytes, the smallest size that is too large.
void place_oversized(const Sandbox&, const std::filesystem::path& drop) {
  write_file(drop, std::string(kMiB + 1, 'x'));
}

// A pulse of 5 ms within 300 ms allows about 60 looks, so a warning repeated on each look would
// show up in the count.
std::vector<std::string> command(bool listen) {
  if (listen)
    return {"poll", "A", "listen", "--setup", "--timeout", "300", "--pulse-interval", "5"};
  return {"live", "psyche-download", "A"};
}

class UnreadableEntry : public testing::TestWithParam<std::tuple<EntryCase, bool>> {};

TEST_P(UnreadableEntry, IsSkippedWithOneWarning) {
  const auto& [entry, listen] = GetParam();
  const Sandbox sandbox;
  const auto drop = sandbox.drop(kCommune);
  // The entry is placed directly rather than with write_drop, so its parent directory has to be
  // made first.
  std::filesystem::create_directories(drop.parent_path());
  entry.place(sandbox, drop);
  // symlink_status does not follow links, so it tells a link from the file behind it, and the
  // comparison at the end notices a replaced entry.
  const auto type_before = std::filesystem::symlink_status(drop).type();

  const ChildEnd end = sandbox.run(command(listen));
  ASSERT_EQ(end.exit_code, 0) << describe(end);
  const std::string warning = "warning: skipping drop " + drop.string() + ": " + entry.warning;
  // The listener looks many times; an entry that does not change is reported once.
  EXPECT_EQ(count_of(end.err, warning), 1U) << end.err;
  EXPECT_EQ(end.out.find(kLinkedText), std::string::npos) << end.out;
  // Skipping is not a failure for either command: the listener records no event, while the
  // download still writes and prints a context that has just its heading.
  if (listen) {
    EXPECT_TRUE(read_spool(sandbox.data_home()).empty());
  } else {
    EXPECT_EQ(end.out, "# Live context for A\n");
    EXPECT_EQ(read_file(sandbox.live_context()), end.out);
  }
  EXPECT_EQ(std::filesystem::symlink_status(drop).type(), type_before) << "entry left alone";
}

INSTANTIATE_TEST_SUITE_P(
    Vrel, UnreadableEntry,
    testing::Combine(testing::Values(EntryCase{"symlink", place_symlink, "a symbolic link"},
                                     EntryCase{"fifo", place_fifo, "a FIFO"},
                                     EntryCase{"directory", place_directory, "a directory"},
                                     EntryCase{"over_one_mib", place_oversized,
                                               "larger than 1048576 bytes"}),
                     testing::Bool()),
    [](const auto& row) {
      return std::string(std::get<0>(row.param).name) +
             (std::get<1>(row.param) ? "_listen" : "_psyche_download");
    });

class DropAtTheLimit : public testing::TestWithParam<bool> {};

// 1048575 letters and a line feed make exactly 1048576 bytes. The last byte differs from the
// others, so losing even one byte at the end fails the test.
TEST_P(DropAtTheLimit, IsReadWhole) {
  const Sandbox sandbox;
  const std::string text = std::string(kMiB - 1, 'y') + "\n";
  sandbox.write_drop(kCommune, text);
  const ChildEnd end = sandbox.run(command(GetParam()));
  ASSERT_EQ(end.exit_code, 0) << describe(end);
  // Failure messages are cut short because the output can hold the whole drop.
  EXPECT_EQ(end.err.find("warning"), std::string::npos) << end.err.substr(0, 500);
  if (GetParam()) {
    const auto rows = read_spool(sandbox.data_home());
    ASSERT_EQ(rows.size(), 1U);
    // The line feed is stored as &#10;, so the event's body grows past the drop's size limit and
    // must still be kept whole.
    EXPECT_NE(rows[0].body.find(std::string(kMiB - 1, 'y') + "&#10;</vrel_event>"),
              std::string::npos);
  } else {
    // Matching from the blank line before the text shows that nothing is lost at its start either.
    EXPECT_TRUE(end.out.ends_with(")\n\n" + text)) << end.out.substr(0, 200);
  }
}

INSTANTIATE_TEST_SUITE_P(Vrel, DropAtTheLimit, testing::Bool(), [](const auto& row) {
  return std::string(row.param ? "listen" : "psyche_download");
});

}  // namespace
}  // namespace vrel_test
