// Small file chores of the tests that check what is left on disk: writing a file, listing a
// folder, and a death-test child's verdict on what a sandbox left behind.
#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

namespace test_support {

// Creates or truncates `path` with `text`; nothing is checked (the test's later reads are).
void write_text(const std::filesystem::path& path, std::string_view text);

// The entries directly in `directory`, in the order the system lists them.
std::vector<std::filesystem::path> entries_in(const std::filesystem::path& directory);

// For death-test children: names each entry left in `parent` on standard error, then exits
// 0 when there is none and 1 otherwise.
[[noreturn]] void exit_with_leftovers(const std::filesystem::path& parent);

}  // namespace test_support
