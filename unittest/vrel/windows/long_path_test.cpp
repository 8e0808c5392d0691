// Windows: paths handed to the system literally, in the extended form: longer than
// MAX_PATH, and names the ordinary form would rewrite.
#include "vrel/long_path.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "test_files.h"
#include "unittest/support/case_name.h"
#include "vrel/atomic_write.h"
#include "vrel/directories.h"
#include "vrel/drop_file.h"
#include "vrel/path_text.h"

namespace vrel_windows_test {
namespace {

struct FormCase {
  const char* name;
  const wchar_t* given;
  const wchar_t* expected;
};
void PrintTo(const FormCase& row, std::ostream* out) {
  *out << row.name;
}

class LongPathForm : public testing::TestWithParam<FormCase> {};

TEST_P(LongPathForm, IsAbsoluteNormalAndPrefixed) {
  EXPECT_EQ(vrel::long_path(GetParam().given), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Vrel, LongPathForm,
    testing::Values(  // A drive path: only the prefix is added.
        FormCase{"drive", L"C:\\data\\.gav", L"\\\\?\\C:\\data\\.gav"},
        // Forward slashes become backslashes: the extended form takes no others.
        FormCase{"forward_slashes", L"C:/data/.gav/x", L"\\\\?\\C:\\data\\.gav\\x"},
        // "." and ".." resolved by the text, since the system no longer resolves them.
        FormCase{"dot_components", L"C:\\a\\.\\b\\..\\c", L"\\\\?\\C:\\a\\c"},
        // A trailing dot is kept: it is part of the name.
        FormCase{"trailing_dot", L"C:\\agents\\a.", L"\\\\?\\C:\\agents\\a."},
        // A share: its root becomes \\?\UNC in the extended form.
        FormCase{"unc", L"\\\\server\\share\\x", L"\\\\?\\UNC\\server\\share\\x"},
        // A share spelt with forward slashes and "..", normalized as well.
        FormCase{"unc_forward_slashes", L"//server/share/x/../y", L"\\\\?\\UNC\\server\\share\\y"},
        // Already extended: left as it is.
        FormCase{"extended", L"\\\\?\\C:\\x\\..\\y", L"\\\\?\\C:\\x\\..\\y"}),
    test_support::CaseName());

TEST(LongPathForm, MakesARelativePathAbsolute) {
  const std::wstring form = vrel::long_path(L"relative\\name");
  EXPECT_EQ(form, L"\\\\?\\" + (std::filesystem::current_path() / L"relative\\name").native());
}

struct NameCase {
  const char* name;
  std::string relative;  // the context file's directory under the scratch directory
};
void PrintTo(const NameCase& row, std::ostream* out) {
  *out << row.name;
}

// "a" plus as many 100-character components as take the path past 300 characters.
std::string beyond_max_path() {
  std::string relative = "a";
  for (int component = 0; component < 3; ++component) relative += "\\" + std::string(100, 'l');
  return relative;
}

class LiteralPath : public testing::TestWithParam<NameCase> {};

// The product's whole round on the path: directories made, the context file replaced,
// read back as a drop; and the name is the one asked for, not a rewritten one.
TEST_P(LiteralPath, HoldsTheContextFileUnderItsOwnName) {
  const ScratchDirectory scratch(kScratchPrefix);
  const auto directory = scratch.path() / vrel::path_from_text(GetParam().relative);
  const auto file = directory / "live_context.md";
  vrel::make_private_directories(directory);
  vrel::write_file_atomically(file, "first");
  vrel::write_file_atomically(file, "second");

  const vrel::DropProbe probe = vrel::read_drop(file);
  EXPECT_EQ(probe.state, vrel::DropProbe::State::read) << probe.skip_reason;
  EXPECT_EQ(probe.text, "second");
  const auto first = vrel::path_text(*directory.lexically_relative(scratch.path()).begin());
  EXPECT_EQ(entries_of(std::filesystem::path(vrel::long_path(scratch.path()))),
            std::vector<std::string>{first});
}

INSTANTIATE_TEST_SUITE_P(Vrel, LiteralPath,
                         testing::Values(
                             // The agent "a." would otherwise share the directory of "a".
                             NameCase{"trailing_dot", "a."},
                             // So would "a " (a trailing space).
                             NameCase{"trailing_space", "a "},
                             // A device's name is an ordinary name here, not the console.
                             NameCase{"device_name", "CON"},
                             // A 128-character agent under a deep folder passes 260 characters.
                             NameCase{"beyond_max_path", beyond_max_path()}),
                         test_support::CaseName());

}  // namespace
}  // namespace vrel_windows_test
