/*
 * Tests a place by really writing to it, and turns a refusal into a one-line std::runtime_error
 * that begins with the place's source. A folder is created and then tried with a short-lived probe
 * file. Any other kind goes to touch_file, whose std::system_error is rethrown so that both
 * branches fail with the same type.
 */
#include "runner/writable_place.h"

#include <fmt/format.h>

#include <cstdint>
#include <random>
#include <stdexcept>
#include <string_view>
#include <system_error>

#include "base/path_text.h"
#include "runner/report/report_file.h"
#include "runner/touch_file.h"

namespace runner {
namespace {

// A name no other prover picks: random, so that no file of the user's is ever touched.
std::filesystem::path probe_name() {
  thread_local std::mt19937_64 random{std::random_device{}()};
  return fmt::format(".file-drop-write-check-{:016x}", random());
}

[[noreturn]] void fail(const WritablePlace& place, std::string_view what,
                       const std::error_code& reason) {
  throw std::runtime_error(fmt::format("{}: {} {}: {}", place.source, what,
                                       base::path_text(place.path), reason.message()));
}

void prove_folder(const WritablePlace& place) {
  std::error_code error;
  std::filesystem::create_directories(place.path, error);
  if (error) fail(place, "cannot make", error);
  // is_directory can answer false without setting an error, so not_a_directory then supplies the
  // reason that the message ends with.
  if (!std::filesystem::is_directory(place.path, error)) {
    fail(place, "cannot write in",
         error ? error : std::make_error_code(std::errc::not_a_directory));
  }
  const std::filesystem::path probe = place.path / probe_name();
  try {
    write_whole_file(probe, {});
  } catch (const std::system_error& failed) {
    fail(place, "cannot write in", failed.code());
  }
  // The outcome of the removal is not read: by now the write has succeeded, which is all that had
  // to be proved.
  std::filesystem::remove(probe, error);
}

}  // namespace

void prove_writable(const WritablePlace& place) {
  if (place.kind == PlaceKind::folder) {
    prove_folder(place);
    return;
  }
  try {
    touch_file(base::path_text(place.path));
  } catch (const std::system_error& error) {
    throw std::runtime_error(fmt::format("{}: {}", place.source, error.what()));
  }
}

}  // namespace runner
