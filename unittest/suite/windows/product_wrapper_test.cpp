// Windows: FILE_DROP_PRODUCT_WRAPPER end to end. The reference suite runs its signoff
// scenario under recording_wrapper.exe, named by a quoted path, an unquoted one or a bare name
// found on PATH, and the record shows the words the suite split from the setting and the
// product command it handed on; a failed run's report shows that whole command, and a wrapper
// that cannot be found is a usage error. The suite is started through the C runtime's _wsystem,
// not the process layer, as in suite_windows_verdicts_test.cpp.
#include <fmt/core.h>
#include <fmt/xchar.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "base/path_text.h"
#include "unittest/suite/wrapper_record.h"
#include "unittest/support/read_file.h"
#include "unittest/support/scratch_directory.h"

namespace {

constexpr std::wstring_view kSignoff = L"signoff_listener_exits_zero";

using wrapper_record::Recorded;

Recorded read_recorded(const std::filesystem::path& file) {
  return wrapper_record::parse(test_support::read_file(file));
}

class ProductWrapper : public testing::Test {
 protected:
  void SetUp() override {
    for (const auto& folder : {folder_, plain_folder_}) {
      std::filesystem::create_directories(folder);
      std::filesystem::copy_file(RECORDING_WRAPPER, folder / L"recording_wrapper.exe");
    }
  }
  void TearDown() override {
    _wputenv_s(L"FILE_DROP_PRODUCT_WRAPPER", L"");
    _wputenv_s(L"VREL_EXE", L"");
    _wputenv_s(L"PATH", path_.c_str());
  }

  // SUITE with FILE_DROP_PRODUCT_WRAPPER=WRAPPER and ARGUMENTS; its exit status, its standard
  // output in `report_` and its standard error in `errors_`.
  int run_suite(const wchar_t* suite, std::wstring_view wrapper, std::wstring_view arguments) {
    EXPECT_EQ(_wputenv_s(L"FILE_DROP_PRODUCT_WRAPPER", std::wstring(wrapper).c_str()), 0);
    const auto output = scratch_.path() / "stdout";
    const auto errors = scratch_.path() / "stderr";
    // cmd.exe takes off the outer pair of quotes, leaving the quoted paths inside.
    const std::wstring command = fmt::format(L"\"\"{}\" {} --color never > \"{}\" 2> \"{}\"\"",
                                             suite, arguments, output.wstring(), errors.wstring());
    const int status = _wsystem(command.c_str());
    report_ = test_support::read_file(output);
    errors_ = test_support::read_file(errors);
    return status;
  }

  // The record's path, holding a space: the wrapper's words must quote it.
  std::filesystem::path record() const { return folder_ / L"a record"; }
  std::filesystem::path wrapper() const { return folder_ / L"recording_wrapper.exe"; }

  const test_support::ScratchDirectory scratch_{"suite-wrapper-"};
  // A folder whose name holds a space and a character outside ASCII.
  const std::filesystem::path folder_ = scratch_.path() / L"wrapped \u00e4";
  // One whose name holds no space but a single quote, which only a POSIX shell would read
  // as quoting.
  const std::filesystem::path plain_folder_ = scratch_.path() / L"it's";
  const std::wstring path_ = _wgetenv(L"PATH") != nullptr ? _wgetenv(L"PATH") : L"";
  std::string report_;
  std::string errors_;
};

// Where the wrapper's copies and its record are.
struct WrapperPaths {
  std::filesystem::path wrapper;        // in the folder whose name holds a space
  std::filesystem::path plain_wrapper;  // in the folder whose name holds a single quote
  std::filesystem::path record;
};

// How a user writes the wrapper's words for the C runtime.
struct Spelling {
  std::string_view name;
  std::wstring (*setting)(const WrapperPaths& paths);
  bool plain_folder_on_path = false;
  bool unquoted = false;  // needs a temporary folder whose path holds no space
};

void PrintTo(const Spelling& spelling, std::ostream* out) {
  *out << spelling.name;
}

const Spelling kSpellings[] = {
    // Each path in double quotes, spaces and a non-ASCII character inside.
    {"quoted_paths",
     [](const WrapperPaths& paths) {
       return fmt::format(L"\"{}\" \"{}\"", paths.wrapper.wstring(), paths.record.wstring());
     }},
    // A path without quotes: its backslashes and its single quote are literal.
    {"unquoted_path",
     [](const WrapperPaths& paths) {
       return fmt::format(L"{} \"{}\"", paths.plain_wrapper.wstring(), paths.record.wstring());
     },
     false, true},
    // A bare name, found on PATH with ".exe" added, and run by its absolute path.
    {"bare_name_on_path",
     [](const WrapperPaths& paths) {
       return fmt::format(L"recording_wrapper \"{}\"", paths.record.wstring());
     },
     true},
};

class ProductWrapperSpelling : public ProductWrapper,
                               public testing::WithParamInterface<Spelling> {};

// The wrapper is given the product's whole command and variables, and the sandbox's settings
// still name the product.
TEST_P(ProductWrapperSpelling, IsGivenTheProductCommand) {
  const Spelling& spelling = GetParam();
  if (spelling.unquoted && scratch_.path().wstring().find(L' ') != std::wstring::npos) {
    GTEST_SKIP() << "the temporary folder's path holds a space, so it must be quoted";
  }
  if (spelling.plain_folder_on_path) {
    ASSERT_EQ(_wputenv_s(L"PATH", (plain_folder_.wstring() + L";" + path_).c_str()), 0);
  }
  const std::wstring setting =
      spelling.setting({.wrapper = wrapper(),
                        .plain_wrapper = plain_folder_ / L"recording_wrapper.exe",
                        .record = record()});
  ASSERT_EQ(run_suite(REFERENCE_SUITE, setting, fmt::format(L"--exact {}", kSignoff)), 0)
      << report_ << errors_;

  Recorded recorded = read_recorded(record());
  ASSERT_EQ(recorded.command.size(), 7U) << report_;
  // The product the suite was built against, with the scenario's arguments.
  EXPECT_EQ(recorded.command[0], base::path_text(REFERENCE_PRODUCT));
  EXPECT_EQ(recorded.command[1], "poll");
  EXPECT_TRUE(recorded.command[2].starts_with("sgnf-")) << recorded.command[2];
  const std::vector<std::string> rest(recorded.command.begin() + 3, recorded.command.end());
  EXPECT_EQ(rest, (std::vector<std::string>{"listen", "--setup", "--timeout", "800"}));

  // The product's variables reach the wrapper, which hands them on.
  const std::string home = recorded.environment["HOME"];
  ASSERT_FALSE(home.empty());
  EXPECT_EQ(recorded.environment["USERPROFILE"], home);
  EXPECT_EQ(recorded.environment["GAV_HOME"], home + "\\.gav");
  EXPECT_EQ(recorded.environment["GAV_TRAMPOLINE_GUARD"], "1");
  EXPECT_EQ(recorded.environment["FILE_DROP_PRODUCT_WRAPPER"],
            base::path_text(std::filesystem::path(setting)));

  // The sandbox's settings name the product, never the wrapper.
  std::string product = base::path_text(REFERENCE_PRODUCT);
  std::replace(product.begin(), product.end(), '\\', '/');
  EXPECT_NE(recorded.settings.find(fmt::format(R"("VREL":"{}")", product)), std::string::npos)
      << recorded.settings;
  EXPECT_EQ(recorded.settings.find("recording_wrapper"), std::string::npos) << recorded.settings;
}

INSTANTIATE_TEST_SUITE_P(Windows, ProductWrapperSpelling, testing::ValuesIn(kSpellings),
                         [](const testing::TestParamInfo<Spelling>& row) {
                           return std::string(row.param.name);
                         });

// A failed run's report shows the whole command as run, the wrapper first, then the product
// VREL_EXE named: the crashing stand-in, whose status comes back through the wrapper.
TEST_F(ProductWrapper, AFailedRunsReportShowsTheWholeCommand) {
  ASSERT_EQ(_wputenv_s(L"VREL_EXE", CRASH_PRODUCT), 0);
  const std::wstring setting =
      fmt::format(L"\"{}\" \"{}\"", wrapper().wstring(), record().wstring());
  EXPECT_EQ(run_suite(REFERENCE_SUITE, setting,
                      L"--exact psyche_download_appends_pending_commune --format json"),
            101)
      << report_ << errors_;
  const auto json = [](const std::filesystem::path& path) {
    std::string text;
    for (const char c : base::path_text(path)) {
      if (c == '\\') text += '\\';
      text += c;
    }
    return text;
  };
  const std::string command = fmt::format(R"("command":["{}","{}","{}","live","psyche-download",)",
                                          json(wrapper()), json(record()), json(CRASH_PRODUCT));
  EXPECT_NE(report_.find(command), std::string::npos) << "expected:\n"
                                                      << command << "\nin:\n"
                                                      << report_;
  EXPECT_NE(report_.find("Some(-1073741819)"), std::string::npos) << report_;
  EXPECT_EQ(read_recorded(record()).command.front(), base::path_text(CRASH_PRODUCT));
}

// A wrapper that is not on PATH is a usage error before any entry runs, naming the word.
TEST_F(ProductWrapper, AWrapperNotFoundIsAUsageError) {
  EXPECT_EQ(run_suite(REFERENCE_SUITE, L"no-such-wrapper --flag", L""), 2) << report_ << errors_;
  EXPECT_NE(errors_.find("FILE_DROP_PRODUCT_WRAPPER names a program that was not found (or may "
                         "not be run): 'no-such-wrapper'"),
            std::string::npos)
      << errors_;
  EXPECT_EQ(report_.find("running "), std::string::npos) << report_;
}

}  // namespace
