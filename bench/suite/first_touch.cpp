// Writes MIB mebibytes of freshly allocated memory once: what keeping that many captured
// bytes costs before a single one is read. A diagnostic row of bench/run.sh's drain figures.
//
// Usage: bench_first_touch MIB
#include <cstdlib>
#include <cstring>
#include <memory>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const std::size_t size = std::strtoul(argv[1], nullptr, 10) * (std::size_t{1024} * 1024);
  const auto bytes = std::make_unique_for_overwrite<char[]>(size);
  std::memset(bytes.get(), 1, size);
  return bytes[size - 1] == 1 ? 0 : 1;  // read back, so the writes cannot be left out
}
