/*
 * Reads a file into a string in binary mode, so "\r\n" stays two bytes.
 */
#include "unittest/support/read_file.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace test_support {

std::string read_file(const std::filesystem::path& path) {
  std::ifstream stream(path, std::ios::binary);
  if (!stream) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream bytes;
  // An empty file sets failbit on `bytes` only, so the result is "".
  bytes << stream.rdbuf();
  if (stream.bad()) throw std::runtime_error("cannot read " + path.string());
  return bytes.str();
}

}  // namespace test_support
