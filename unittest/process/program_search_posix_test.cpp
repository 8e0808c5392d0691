// POSIX only: a file on PATH that may not be executed is passed over for a later one.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "process/program_search.h"
#include "unittest/support/scratch_directory.h"

namespace {

TEST(FindProgramPosix, PassesOverAFileThatMayNotBeRun) {
  const test_support::ScratchDirectory first;
  const test_support::ScratchDirectory second;
  std::ofstream(first.path() / "tool") << "#!/bin/sh\n";  // not executable
  std::ofstream(second.path() / "tool") << "#!/bin/sh\n";
  std::filesystem::permissions(second.path() / "tool", std::filesystem::perms::owner_all);
  EXPECT_EQ(process::find_program("tool", first.path().string() + ":" + second.path().string()),
            second.path() / "tool");
  EXPECT_EQ(process::find_program("tool", first.path().string()), std::nullopt);
}

}  // namespace
