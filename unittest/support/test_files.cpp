/*
 * Writes, lists and reports on files with the standard library alone; the leftover verdict is
 * built on the directory listing, so it sees direct entries only, and a folder that cannot be
 * opened throws instead of counting as empty.
 */
#include "unittest/support/test_files.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace test_support {

namespace fs = std::filesystem;

void write_text(const fs::path& path, std::string_view text) {
  std::ofstream(path) << text;
}

std::vector<fs::path> entries_in(const fs::path& directory) {
  std::vector<fs::path> entries;
  for (const auto& entry : fs::directory_iterator(directory)) entries.push_back(entry.path());
  return entries;
}

void exit_with_leftovers(const fs::path& parent) {
  const std::vector<fs::path> left = entries_in(parent);
  for (const fs::path& entry : left) {
    std::fprintf(stderr, "left behind: %s\n", entry.string().c_str());
  }
  std::exit(left.empty() ? 0 : 1);
}

}  // namespace test_support
