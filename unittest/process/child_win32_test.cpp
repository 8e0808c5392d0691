// process::Child on Windows, what only Windows has: the handle list keeps every other
// inheritable handle out of the child, and a program path with spaces and non-ASCII
// characters reaches the system whole.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/path_text.h"
#include "base/unique_handle.h"
#include "process/child.h"
#include "unittest/support/probe.h"
#include "unittest/support/scratch_directory.h"

namespace {

using namespace std::chrono_literals;

// ---- Streams ------------------------------------------------------------------------

TEST(ChildStreams, AnInheritableHandleOfTheCallerIsNotInTheChild) {
  // Handles are inherited at the same value. A value past the few hundred handles a fresh
  // child has is valid there only if it was inherited, not by chance.
  const base::UniqueHandle first(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  ASSERT_TRUE(first);
  std::vector<base::UniqueHandle> filler;
  for (int i = 0; i < 2000; ++i) {
    HANDLE copy = nullptr;
    ASSERT_NE(DuplicateHandle(GetCurrentProcess(), first.get(), GetCurrentProcess(), &copy, 0,
                              FALSE, DUPLICATE_SAME_ACCESS),
              0);
    filler.emplace_back(copy);
  }
  // Inheritable on purpose: only the handle list keeps it out of the child.
  SECURITY_ATTRIBUTES inheritable{};
  inheritable.nLength = sizeof inheritable;
  inheritable.bInheritHandle = TRUE;
  const base::UniqueHandle event(CreateEventW(&inheritable, TRUE, FALSE, nullptr));
  ASSERT_TRUE(event);
  const auto value = reinterpret_cast<std::uintptr_t>(event.get());
  ASSERT_GT(value, 0x1000U);
  char text[32];
  std::snprintf(text, sizeof text, "%llx", static_cast<unsigned long long>(value));
  // Its own standard output is valid there: the step does see open handles.
  const probe::Run run =
      probe::run(probe::command({"handle-valid", text, "handle-valid", "stdout"}), 5s);
  EXPECT_EQ(run.outcome.standard_output.view(), "invalid\nvalid\n") << text;
}

// ---- The program's path ------------------------------------------------------------

TEST(ChildStart, AProgramWhosePathHoldsSpacesAndNonAsciiRuns) {
  // The path goes to the system as UTF-16 and on the command line quoted: neither the ANSI
  // code page nor a split at the space may touch it.
  const test_support::ScratchDirectory directory(
      base::path_from_text("fdi probe \xc3\xa9\xe6\x97\xa5 "));
  const std::filesystem::path program = directory.path() / L"child probe.exe";
  std::filesystem::copy_file(CHILD_PROBE, program);
  process::Command command = probe::command({"args", "x"});
  command.program = program;
  const probe::Run run = probe::run(command, 5s);
  EXPECT_EQ(run.outcome.exit_code, 0) << run.outcome.standard_error.view();
  EXPECT_EQ(run.outcome.standard_output.view(), std::string_view("x\0\xffx\0", 5));
}

}  // namespace
