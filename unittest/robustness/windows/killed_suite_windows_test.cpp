// Windows: the suite ended outright with TerminateProcess (nothing of its own can run) while
// its six scenarios' products hang: within moments no product is left (their jobs end them)
// and no sandbox home (its guardian removes them), and the guardian is gone too. After a run
// that ends normally the guardian goes at once. The suite is started with TMP and TEMP
// naming a scratch directory, so that its homes are the only ones there.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cwctype>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "base/unique_handle.h"
#include "base/windows_error.h"
#include "unittest/support/eventually.h"
#include "unittest/support/process_list.h"
#include "unittest/support/read_file.h"
#include "unittest/support/scratch_directory.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::eventually;
using test_support::ProcessEntry;
using test_support::ScratchDirectory;

constexpr std::size_t kScenarios = 6;
constexpr auto kStartWithin = 20s;
constexpr auto kCleanWithin = 2s;

std::vector<std::string> homes_in(const ScratchDirectory& directory) {
  std::vector<std::string> homes = directory.entries();
  std::erase_if(homes,
                [](const std::string& name) { return !name.starts_with("file-drop-home-"); });
  return homes;
}

std::size_t count_named(const std::vector<ProcessEntry>& processes, std::string_view program) {
  return static_cast<std::size_t>(
      std::count_if(processes.begin(), processes.end(),
                    [&](const ProcessEntry& entry) { return entry.program == program; }));
}

bool named(std::wstring_view entry, std::wstring_view name) {
  if (entry.size() <= name.size() || entry[name.size()] != L'=') return false;
  return std::equal(name.begin(), name.end(), entry.begin(),
                    [](wchar_t a, wchar_t b) { return std::towupper(a) == std::towupper(b); });
}

// This process's environment with TMP and TEMP naming `temporary`, and without the suite's
// settings that a developer's shell may hold: the suite judges the product it was built for.
std::wstring environment_block(const fs::path& temporary) {
  std::vector<std::wstring> entries;
  const wchar_t* block = GetEnvironmentStringsW();
  for (const wchar_t* entry = block; *entry != L'\0'; entry += std::wcslen(entry) + 1) {
    const std::wstring_view text = entry;
    if (!named(text, L"TMP") && !named(text, L"TEMP") && !named(text, L"VREL_EXE") &&
        !named(text, L"FILE_DROP_TIME_SCALE") && !named(text, L"FILE_DROP_KEEP_SANDBOX")) {
      entries.emplace_back(text);
    }
  }
  FreeEnvironmentStringsW(const_cast<wchar_t*>(block));
  entries.push_back(L"TMP=" + temporary.native());
  entries.push_back(L"TEMP=" + temporary.native());
  std::wstring result;
  for (const std::wstring& entry : entries) result += entry + L'\0';
  return result + L'\0';
}

// The hang suite started with `arguments`, its outputs in the file `output`.
struct Suite {
  base::UniqueHandle process;
  unsigned long pid = 0;
};

Suite start_suite(const std::wstring& arguments, const fs::path& temporary,
                  const fs::path& output) {
  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  const base::UniqueHandle file(CreateFileW(output.c_str(), GENERIC_WRITE,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                                            CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) base::throw_last_error("CreateFileW");
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = file.get();
  startup.hStdError = file.get();
  std::wstring command_line = L"\"" + std::wstring(HANG_SUITE) + L"\" " + arguments;
  std::wstring environment = environment_block(temporary);
  PROCESS_INFORMATION started{};
  if (CreateProcessW(HANG_SUITE, command_line.data(), nullptr, nullptr, TRUE,
                     CREATE_UNICODE_ENVIRONMENT, environment.data(), nullptr, &startup,
                     &started) == 0) {
    base::throw_last_error("CreateProcessW");
  }
  CloseHandle(started.hThread);
  return Suite{base::UniqueHandle(started.hProcess), started.dwProcessId};
}

std::string guardian_name() {
  return fs::path(HANG_SUITE).filename().string();
}

class KilledSuiteOnWindows : public testing::Test {
 protected:
  ScratchDirectory temporary_;
  ScratchDirectory outputs_;
  fs::path output_ = outputs_.path() / "suite-output";
};

TEST_F(KilledSuiteOnWindows, LeavesNoProductNoSandboxHomeAndNoGuardian) {
  const Suite suite = start_suite(L"--test-threads 6", temporary_.path(), output_);
  std::vector<ProcessEntry> started;
  const bool running = eventually(
      [&] {
        started = test_support::processes_started_by(suite.pid);
        return count_named(started, "hang_vrel.exe") == kScenarios &&
               homes_in(temporary_).size() == kScenarios;
      },
      kStartWithin);
  ASSERT_TRUE(running) << count_named(started, "hang_vrel.exe") << " product(s), "
                       << homes_in(temporary_).size() << " home(s)\n"
                       << test_support::read_file(output_);
  EXPECT_EQ(count_named(started, guardian_name()), 1U) << "the suite's guardian runs";

  ASSERT_NE(TerminateProcess(suite.process.get(), 1), 0);
  ASSERT_EQ(WaitForSingleObject(suite.process.get(), 5000), WAIT_OBJECT_0);

  std::vector<ProcessEntry> left;
  EXPECT_TRUE(eventually(
      [&] {
        left = test_support::processes_started_by(suite.pid);
        return left.empty();
      },
      kCleanWithin))
      << left.size() << " process(es) the suite started still run after " << kCleanWithin.count()
      << " ms, " << count_named(left, "hang_vrel.exe") << " of them products";
  EXPECT_TRUE(eventually([&] { return homes_in(temporary_).empty(); }, kCleanWithin))
      << "sandbox homes left: " << testing::PrintToString(homes_in(temporary_));
}

TEST_F(KilledSuiteOnWindows, AfterANormalRunItsGuardianEndsWithIt) {
  const Suite suite = start_suite(L"--exact no_such_entry", temporary_.path(), output_);
  ASSERT_EQ(WaitForSingleObject(suite.process.get(), 20'000), WAIT_OBJECT_0);
  DWORD status = 1;
  GetExitCodeProcess(suite.process.get(), &status);
  EXPECT_EQ(status, 0UL) << test_support::read_file(output_);
  std::vector<ProcessEntry> left;
  // Within the same bound: a guardian started just before the run ended may still be starting.
  EXPECT_TRUE(eventually(
      [&] {
        left = test_support::processes_started_by(suite.pid);
        return left.empty();
      },
      kCleanWithin))
      << left.size() << " process(es) the suite started still run";
}

}  // namespace
