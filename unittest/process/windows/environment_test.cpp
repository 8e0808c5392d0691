// The environment block a child gets on Windows: names are one variable whatever their
// case, each set variable is there once, and the block is sorted as the system sorts it.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/wide_text.h"
#include "unittest/support/probe.h"

namespace {

using namespace std::chrono_literals;

// The name of a block entry: a leading '=' belongs to it ("=C:").
std::string name_of(const std::string& entry) {
  return entry.substr(0, entry.find('=', 1));
}

// The system's order of names: ordinal, upper-cased.
bool sorts_before(const std::string& left, const std::string& right) {
  const std::wstring l = base::widen(name_of(left));
  const std::wstring r = base::widen(name_of(right));
  const bool drive_l = l.starts_with(L'=');
  const bool drive_r = r.starts_with(L'=');
  if (drive_l != drive_r) return drive_l;
  return CompareStringOrdinal(l.data(), static_cast<int>(l.size()), r.data(),
                              static_cast<int>(r.size()), TRUE) == CSTR_LESS_THAN;
}

std::vector<std::string> entries_named(const std::vector<std::string>& entries,
                                       const std::string& name) {
  std::vector<std::string> found;
  for (const std::string& entry : entries) {
    if (_stricmp(name_of(entry).c_str(), name.c_str()) == 0) found.push_back(entry);
  }
  return found;
}

TEST(ChildEnvironment, ReplacesEveryCaseVariantOfASetNameAndIsSorted) {
  // Two spellings of one name, as Wine gives a program whose Linux parent set UserProfile.
  const probe::ScopedEnviron inherited({"=C:=C:\\old", "Zeta=z", "UserProfile=C:\\a",
                                        "USERPROFILE=C:\\b", "home=C:\\h", "Path=C:\\bin",
                                        "Gav_Home=C:\\g"});
  process::Command command = probe::command({"env"});
  command.environment = {{"HOME", "Z:\\home"},
                         {"USERPROFILE", "Z:\\home"},
                         {"GAV_HOME", "Z:\\home\\.gav"},
                         {"GAV_TRAMPOLINE_GUARD", "1"}};

  const probe::Run run = probe::run(command, 10s);

  ASSERT_EQ(run.outcome.exit_code, 0) << run.outcome.standard_error.view();
  const std::vector<std::string> entries = probe::split(run.outcome.standard_output.view(), '\0');
  EXPECT_EQ(entries_named(entries, "USERPROFILE"),
            std::vector<std::string>{"USERPROFILE=Z:\\home"});
  EXPECT_EQ(entries_named(entries, "HOME"), std::vector<std::string>{"HOME=Z:\\home"});
  EXPECT_EQ(entries_named(entries, "GAV_HOME"),
            std::vector<std::string>{"GAV_HOME=Z:\\home\\.gav"});
  EXPECT_EQ(entries_named(entries, "GAV_TRAMPOLINE_GUARD"),
            std::vector<std::string>{"GAV_TRAMPOLINE_GUARD=1"});
  // What was not set is inherited as it was, the per-drive directory included.
  EXPECT_EQ(entries_named(entries, "=C:"), std::vector<std::string>{"=C:=C:\\old"});
  EXPECT_EQ(entries_named(entries, "Path"), std::vector<std::string>{"Path=C:\\bin"});
  EXPECT_EQ(entries_named(entries, "Zeta"), std::vector<std::string>{"Zeta=z"});
  // Wine appends variables of its own (WINE..., SystemDrive, SystemRoot) to a process's
  // environment after the block it was given: the order is checked on the block's entries.
  std::vector<std::string> block = entries;
  std::erase_if(block, [](const std::string& entry) {
    const std::string name = name_of(entry);
    return name.starts_with("WINE") || name == "SystemDrive" || name == "SystemRoot";
  });
  EXPECT_EQ(block.size(), 7U) << testing::PrintToString(entries);
  EXPECT_TRUE(std::is_sorted(block.begin(), block.end(), sorts_before))
      << testing::PrintToString(entries);
}

TEST(ChildEnvironment, TheCallersOwnIsUntouched) {
  const probe::ScopedEnviron inherited({"UserProfile=C:\\a"});
  process::Command command = probe::command({});
  command.environment = {{"USERPROFILE", "Z:\\home"}, {"ADDED", "1"}};
  const probe::Run run = probe::run(command, 10s);
  EXPECT_EQ(run.outcome.exit_code, 0);
  wchar_t value[64];
  EXPECT_EQ(GetEnvironmentVariableW(L"USERPROFILE", value, 64), 4U);
  EXPECT_EQ(std::wstring(value), L"C:\\a");
  EXPECT_EQ(GetEnvironmentVariableW(L"ADDED", value, 64), 0U);
}

}  // namespace
