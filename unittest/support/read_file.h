// A file's whole contents as bytes, for tests that check what a program wrote.
#pragma once

#include <filesystem>
#include <string>

namespace test_support {

// Throws std::runtime_error ("cannot read PATH") when the file cannot be opened or read.
std::string read_file(const std::filesystem::path& path);

}  // namespace test_support
