// touch_file, built for both platforms: a missing file is made empty and an existing one is
// left as it is, the path is UTF-8 (on Windows too, not the ANSI code page's), and an open
// that fails is named with its path.
#include "runner/touch_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>

#include "base/path_text.h"
#include "unittest/support/scratch_directory.h"

namespace {

namespace fs = std::filesystem;

// A directory of the test's own under the temporary one, with a name beyond ASCII.
class TouchFileTest : public testing::Test {
 protected:
  // directory / name, as the UTF-8 text touch_file takes.
  std::string file(const std::string& name) const {
    return base::path_text(directory_.path() / base::path_from_text(name));
  }

  static std::string contents(const std::string& path) {
    const std::ifstream in(base::path_from_text(path), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();  // an empty file leaves `text` failed, and empty
    return text.str();
  }

  const test_support::ScratchDirectory directory_{base::path_from_text("touch-file-t\xc3\xa9st-")};
};

TEST_F(TouchFileTest, MakesAMissingFileEmpty) {
  const std::string status = file("stätus-日本");
  runner::touch_file(status);
  ASSERT_TRUE(fs::exists(base::path_from_text(status)));
  EXPECT_EQ(contents(status), "");
  EXPECT_EQ(fs::file_size(base::path_from_text(status)), 0U);
}

TEST_F(TouchFileTest, LeavesAnExistingFileAsItIs) {
  const std::string status = file("status");
  std::ofstream(base::path_from_text(status), std::ios::binary) << "kept";
  runner::touch_file(status);
  EXPECT_EQ(contents(status), "kept");
}

TEST_F(TouchFileTest, NamesTheOpenAndThePathWhenTheFileCannotBeMade) {
  const std::string status = file("missing-folder/status");
  try {
    runner::touch_file(status);
    FAIL() << "no error";
  } catch (const std::system_error& error) {
    EXPECT_EQ(std::string(error.what()).rfind("open " + status + ": ", 0), 0U) << error.what();
  }
  EXPECT_FALSE(fs::exists(directory_.path() / "missing-folder"));
}

}  // namespace
