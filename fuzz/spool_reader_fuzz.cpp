// Fuzzes SpoolReader::undelivered_bodies with arbitrary bytes as the spool.db file (seeded
// with real spools from spool_seeds): it never crashes or leaks (AddressSanitizer), returns
// only valid UTF-8 bodies, and returns within the reader's busy timeout; libFuzzer's
// -timeout catches a hang that never returns.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>

#include "base/remove_tree.h"
#include "base/utf8.h"
#include "fixtures/spool_reader.h"
#include "unittest/support/scratch_directory.h"

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kPsyche = "fuzz-psyche";
// Nothing else holds the file, so the reader should never wait out its busy timeout.
constexpr auto kLongestRead = fixtures::SpoolReader::kBusyTimeout + std::chrono::seconds(1);

void require(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "spool reader: %s\n", what);
  std::abort();
}

// A data home of this process's own, removed at exit.
const fs::path& data_home() {
  static const test_support::ScratchDirectory home("spool-fuzz-");
  return home.path();
}

// The spool and whatever SQLite made beside it from the last input.
void write_spool(const fs::path& directory, std::string_view bytes) {
  base::remove_tree(directory, std::chrono::milliseconds(0));
  std::error_code error;
  fs::create_directories(directory, error);
  require(!error, "cannot create the spool directory");
  std::ofstream file(directory / "spool.db", std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  file.close();
  require(static_cast<bool>(file), "cannot write spool.db");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fs::path directory = data_home() / "vrelery" / kPsyche;
  write_spool(directory, std::string_view(reinterpret_cast<const char*>(data), size));
  const auto start = std::chrono::steady_clock::now();
  const auto bodies = fixtures::SpoolReader::undelivered_bodies(data_home(), kPsyche);
  require(std::chrono::steady_clock::now() - start < kLongestRead,
          "the read took longer than the busy timeout");
  for (const std::string& body : bodies) {
    require(base::is_valid_utf8(body), "a body that is not valid UTF-8 was returned");
  }
  return 0;
}
