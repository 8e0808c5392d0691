// A wrapper's program found as a shell would find it: on PATH by its name (on Windows also
// without its ".exe"), by its path when it names a folder, and nothing for what is not
// there or, on POSIX, may not be run.
#include "process/program_search.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/path_text.h"
#include "unittest/support/scratch_directory.h"

namespace {

const std::filesystem::path kProbe = base::path_from_text(CHILD_PROBE);

#ifdef _WIN32
constexpr char kListSeparator = ';';
#else
constexpr char kListSeparator = ':';
#endif

std::string path_list(const std::filesystem::path& first, const std::filesystem::path& then) {
  return base::path_text(first) + kListSeparator + base::path_text(then);
}

TEST(FindProgram, LooksANameUpOnPathInOrder) {
  const test_support::ScratchDirectory empty;
  const auto found = process::find_program(base::path_text(kProbe.stem()),
                                           path_list(empty.path(), kProbe.parent_path()));
  ASSERT_TRUE(found);
  EXPECT_TRUE(std::filesystem::equivalent(*found, kProbe));
  EXPECT_TRUE(found->is_absolute());
}

TEST(FindProgram, TakesAPathAsItIs) {
  EXPECT_EQ(process::find_program(base::path_text(kProbe), std::nullopt), kProbe);
}

TEST(FindProgram, FindsNothingThatIsNotThere) {
  const test_support::ScratchDirectory scratch;
  EXPECT_EQ(process::find_program("no-such-program", base::path_text(scratch.path())),
            std::nullopt);
  EXPECT_EQ(process::find_program(base::path_text(kProbe.stem()), std::nullopt), std::nullopt)
      << "no PATH: no lookup";
  EXPECT_EQ(process::find_program(base::path_text(scratch.path() / "missing"), std::nullopt),
            std::nullopt);
  EXPECT_EQ(process::find_program("", base::path_text(kProbe.parent_path())), std::nullopt);
  // A folder of that name is no program.
  std::filesystem::create_directory(scratch.path() / "tool");
  EXPECT_EQ(process::find_program("tool", base::path_text(scratch.path())), std::nullopt);
}

}  // namespace
