// Writes MIB mebibytes of freshly allocated memory once: what keeping that many captured
// bytes costs before a single one is read. With "small", plain heap memory faulted in a
// 4 KiB page at a time; with "huge", the capture buffer's own kind of memory
// (process::HugePageMapping, populated before the writes). Diagnostic rows of
// bench/run.sh's capture figures.
//
// Usage: bench_first_touch MIB small|huge
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#include "process/huge_page_mapping.h"

namespace {

bool touch(char* bytes, std::size_t size) {
  std::memset(bytes, 1, size);
  return bytes[size - 1] == 1;  // read back, so the writes cannot be left out
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const std::size_t size = std::strtoul(argv[1], nullptr, 10) * (std::size_t{1024} * 1024);
  const std::string_view kind = argv[2];
  if (kind == "small") {
    const auto bytes = std::make_unique_for_overwrite<char[]>(size);
    return touch(bytes.get(), size) ? 0 : 1;
  }
  if (kind == "huge") {
    const process::HugePageMapping mapping(size);
    mapping.populate(0, size);
    return touch(mapping.data(), size) ? 0 : 1;
  }
  return 2;
}
