// What the leak timeout costs a product that leaves nothing, as every run of a default run
// does: RUNS rounds (default 11) of 100 ProductCommand runs of /bin/true, with the leak
// timeout of 100 ms and with none (killed at once, the baseline), taking turns so that drift
// on a shared machine hits both alike; prints each side's median and their ratio. Nothing is
// waited for when nothing is left, so the ratio should be 1 within noise.
#include <fmt/core.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "fixtures/product_run.h"
#include "leftovers/process_lifetime.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kRunsPerRound = 100;
constexpr std::string_view kProduct = "/bin/true";

// Milliseconds for kRunsPerRound runs with LEAK_TIMEOUT.
double round_ms(const std::filesystem::path& home, std::chrono::milliseconds leak_timeout) {
  const Clock::time_point start = Clock::now();
  for (int i = 0; i < kRunsPerRound; ++i) {
    const auto outcome = fixtures::ProductCommand::for_home(home, kProduct)
                             .time_limit(10s)
                             .leaks({.timeout = leak_timeout})
                             .run("product failed to spawn");
    if (outcome.exit_code() != 0) std::abort();
  }
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  const auto lifetime = leftovers::ProcessLifetime::begin(argc, argv);
  if (!lifetime) return 0;
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 11;
  const std::filesystem::path home = std::filesystem::temp_directory_path();
  std::vector<double> with_timeout;
  std::vector<double> without;
  static_cast<void>(round_ms(home, fixtures::LeakPolicy{}.timeout));  // warm-up
  for (int round = 0; round < rounds; ++round) {
    with_timeout.push_back(round_ms(home, fixtures::LeakPolicy{}.timeout));
    without.push_back(round_ms(home, 0ms));
  }
  const double ours = median(with_timeout);
  const double baseline = median(without);
  fmt::print("{} runs of {} per side, median of {} rounds\n", kRunsPerRound, kProduct, rounds);
  fmt::print("leak timeout {} ms (ms)   {:10.3f}\n", fixtures::LeakPolicy{}.timeout.count(), ours);
  fmt::print("no leak timeout (ms)       {:10.3f}\n", baseline);
  fmt::print("ratio                      {:10.3f}\n", ours / baseline);
  return 0;
}
