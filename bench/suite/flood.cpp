// A product that writes MIB mebibytes of the same byte pattern to each of its outputs, in
// 64 KiB chunks taking turns, then exits 0. It reads nothing and writes no file.
//
// Usage: bench_flood MIB
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdlib>

namespace {

constexpr std::size_t kChunk = std::size_t{64} * 1024;

bool write_all(int fd, const char* bytes, std::size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd, bytes, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const std::size_t chunks =
      std::strtoul(argv[1], nullptr, 10) * (std::size_t{1024} * 1024) / kChunk;
  static std::array<char, kChunk> chunk;
  for (std::size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<char>('a' + i % 26);
  for (std::size_t i = 0; i < chunks; ++i) {
    if (!write_all(STDOUT_FILENO, chunk.data(), chunk.size())) return 1;
    if (!write_all(STDERR_FILENO, chunk.data(), chunk.size())) return 1;
  }
  return 0;
}
