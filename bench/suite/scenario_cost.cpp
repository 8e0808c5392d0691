// The runner's and the fixtures' own cost per scenario: a catalogue of 200 scenarios, each
// making a sandbox home and running /bin/true (a product that exits at once) through
// ProductCommand, run by runner::run_main with the usual options (e.g. --test-threads 2).
// Set against bench_bare_spawns, which starts /bin/true as often with nothing around it.
#include <array>
#include <chrono>
#include <cstddef>
#include <string_view>

#include "fixtures/product_run.h"
#include "fixtures/sandbox_home.h"
#include "runner/entry.h"
#include "runner/failure.h"
#include "runner/run_main.h"

namespace {

using namespace std::chrono_literals;

constexpr std::size_t kScenarioCount = 200;
constexpr std::string_view kNamePrefix = "scenario_";
constexpr std::size_t kNameLength = kNamePrefix.size() + 3;

// The cheapest product there is: what is measured is the suite's own cost around it.
constexpr std::string_view kProduct = "/bin/true";

void one_product_run() {
  const auto home = fixtures::SandboxHome::create(kProduct);
  const auto outcome = fixtures::ProductCommand::for_home(home.path(), kProduct)
                           .time_limit(10s)
                           .run("product failed to spawn");
  if (outcome.exit_code() != 0) throw runner::Failure("the product did not exit 0");
}

// "scenario_000" to "scenario_199": the catalogue's names need storage of their own.
constexpr auto kNames = [] {
  std::array<std::array<char, kNameLength>, kScenarioCount> names{};
  for (std::size_t i = 0; i < kScenarioCount; ++i) {
    for (std::size_t c = 0; c < kNamePrefix.size(); ++c) names[i][c] = kNamePrefix[c];
    names[i][kNameLength - 3] = static_cast<char>('0' + i / 100);
    names[i][kNameLength - 2] = static_cast<char>('0' + i / 10 % 10);
    names[i][kNameLength - 1] = static_cast<char>('0' + i % 10);
  }
  return names;
}();

constexpr auto kCatalogue = [] {
  std::array<runner::Entry, kScenarioCount> entries{};
  for (std::size_t i = 0; i < kScenarioCount; ++i) {
    entries[i] = {.name = std::string_view(kNames[i].data(), kNameLength),
                  .location = {__FILE__, __LINE__, 0},
                  .run = &one_product_run};
  }
  return entries;
}();

}  // namespace

int main(int argc, char** argv) {
  return runner::run_main(argc, argv, kCatalogue);
}
