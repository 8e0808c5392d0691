// Windows: VREL_EXE naming a product in a folder whose name is not ASCII ("my vrel ä").
// The suite reads the variable as UTF-16 and must keep every character on its way to
// CreateProcessW: a copy of the reference product there passes every scenario, and a
// missing one is named, unmangled, in the start failure. The suite is started through the
// C runtime's _wsystem, not the process layer, as in suite_windows_verdicts_test.cpp.
#include <fmt/core.h>
#include <fmt/xchar.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "base/path_text.h"
#include "base/windows_error.h"
#include "unittest/support/read_file.h"
#include "unittest/support/scratch_directory.h"

namespace {

constexpr unsigned long kFileNotFound = 2;  // ERROR_FILE_NOT_FOUND

class RunTimeProduct : public testing::Test {
 protected:
  void SetUp() override { std::filesystem::create_directories(folder_); }
  void TearDown() override { _wputenv_s(L"VREL_EXE", L""); }

  // The reference suite with VREL_EXE=PRODUCT and ARGUMENTS; its exit status, its report in
  // `report_`.
  int run_suite(const std::filesystem::path& product, std::wstring_view arguments) {
    EXPECT_EQ(_wputenv_s(L"VREL_EXE", product.c_str()), 0);
    const auto output = scratch_.path() / "stdout";
    const auto errors = scratch_.path() / "stderr";
    // cmd.exe takes off the outer pair of quotes, leaving the quoted paths inside.
    const std::wstring command =
        fmt::format(L"\"\"{}\" {} --color never > \"{}\" 2> \"{}\"\"", REFERENCE_SUITE, arguments,
                    output.wstring(), errors.wstring());
    const int status = _wsystem(command.c_str());
    report_ = test_support::read_file(output) + test_support::read_file(errors);
    return status;
  }

  const test_support::ScratchDirectory scratch_{"suite-product-"};
  const std::filesystem::path folder_ = scratch_.path() / L"my vrel \u00e4";
  std::string report_;
};

TEST_F(RunTimeProduct, InAFolderWithANonAsciiNamePasses) {
  const auto product = folder_ / L"vrel.exe";
  std::filesystem::copy_file(REFERENCE_PRODUCT, product);
  EXPECT_EQ(run_suite(product, L""), 0) << report_;
  EXPECT_NE(report_.find("test result: ok. 6 passed; 0 failed; 4 ignored;"), std::string::npos)
      << report_;
}

TEST_F(RunTimeProduct, MissingInAFolderWithANonAsciiNameIsNamedInUtf8) {
  const auto product = folder_ / L"no-such-vrel.exe";
  EXPECT_EQ(run_suite(product, L"--exact signoff_listener_exits_zero"), 101) << report_;
  const std::string failure =
      fmt::format("listener failed to spawn: {} ({})", base::windows_error_message(kFileNotFound),
                  base::path_text(product));
  EXPECT_NE(report_.find(failure), std::string::npos) << "expected:\n"
                                                      << failure << "\nin:\n"
                                                      << report_;
}

}  // namespace
