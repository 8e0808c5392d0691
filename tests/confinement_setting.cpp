/*
 * Turns three environment variables and the kernel's support into one ConfinementSetting, then
 * renders that setting as a report fact. The two parsing helpers return either a value or an error
 * text, and read_confinement passes on the first error it meets. A setting leaves here either with
 * its policy on or with not_confined filled in, and confinement_fact picks its form by policy.on.
 */
#include "tests/confinement_setting.h"

#include <fmt/format.h>

#include <optional>
#include <system_error>
#include <utility>

#include "base/path_text.h"

namespace suite_settings {
namespace {

// Only the exact texts "0" and "1" are accepted besides unset and empty, so "true" or "01" gives
// the error text.
std::variant<bool, std::string> network_from(const runner::EnvironmentLookup& environment) {
  const std::optional<std::string> text = environment(kNetworkVariable);
  if (!text || text->empty() || *text == "0") return false;
  if (*text == "1") return true;
  return fmt::format("{} expects 1 (allow TCP) or 0 (refuse it), got '{}'", kNetworkVariable,
                     *text);
}

std::variant<std::vector<std::filesystem::path>, std::string> writable_from(
    const runner::EnvironmentLookup& environment) {
  std::vector<std::filesystem::path> folders;
  const std::optional<std::string> text = environment(kWritableVariable);
  if (!text || text->empty()) return folders;
  std::string_view rest = *text;
  // Each pass takes the text up to the next separator. With ':' as separator, "/a:/b" gives "/a"
  // (end is 2), then "/b" with end at npos, which returns. "/a:" leaves an empty rest, and that
  // last empty entry is refused as not absolute.
  for (;;) {
    const std::size_t end = rest.find(kWritableSeparator);
    const std::string_view entry = rest.substr(0, end);
    std::filesystem::path folder = base::path_from_text(entry);
    if (!folder.is_absolute()) {
      return fmt::format("{} expects absolute folders separated by '{}', got '{}' in '{}'",
                         kWritableVariable, kWritableSeparator, entry, *text);
    }
    folders.push_back(std::move(folder));
    if (end == std::string_view::npos) return folders;
    rest.remove_prefix(end + 1);
  }
}

// A coverage destination is made now, so that the confined product can write beneath it.
void make_folders(const std::vector<std::filesystem::path>& folders) {
  for (const std::filesystem::path& folder : folders) {
    std::error_code ignored;  // the run then writes no profile, and its report says so
    std::filesystem::create_directories(folder, ignored);
  }
}

// A permission is reported first, whatever the ABI. "not confined" means that refusal was wanted
// but the kernel's ABI is below the one that can restrict TCP.
std::string_view tcp_word(const fixtures::ConfinementPolicy& policy) {
  if (policy.tcp_allowed) return "allowed";
  return policy.abi >= process::kTcpConfinementAbi ? "refused" : "not confined";
}

}  // namespace

std::variant<ConfinementSetting, std::string> read_confinement(
    const runner::EnvironmentLookup& environment, const process::ConfinementSupport& support,
    std::vector<std::filesystem::path> destinations) {
  const std::optional<std::string> confine = environment(kConfineVariable);
  const std::string mode = confine.value_or("");
  if (mode != "" && mode != "0" && mode != "1") {
    return fmt::format(
        "{} expects 1 (confine the product's runs, or stop), 0 (do not) or nothing (confine "
        "them where the kernel offers it), got '{}'",
        kConfineVariable, mode);
  }
  // Both lists of values are parsed before the mode is acted on, so a bad one is an error even
  // with mode "0".
  auto writable = writable_from(environment);
  if (auto* problem = std::get_if<std::string>(&writable)) return std::move(*problem);
  const auto network = network_from(environment);
  if (const auto* problem = std::get_if<std::string>(&network)) return *problem;

  ConfinementSetting setting;
  if (mode == "0") {
    setting.not_confined = fmt::format("off ({}=0)", kConfineVariable);
    return setting;
  }
  // Without kernel support, mode "1" is an error, while an unset or empty mode goes on unconfined
  // and keeps support.missing as the reason.
  if (support.abi <= 0) {
    if (mode == "1") {
      return fmt::format("{}=1 asks for confinement, which is {}", kConfineVariable,
                         support.missing);
    }
    setting.not_confined = support.missing;
    return setting;
  }
  // This has to precede the policy below, which moves destinations away.
  make_folders(destinations);
  setting.policy = {.on = true,
                    .writable = std::move(destinations),
                    .tcp_allowed = std::get<bool>(network),
                    .abi = support.abi};
  // The error alternative has already returned above, so this get cannot throw. These folders
  // follow the destinations, and duplicates are kept.
  auto& folders = std::get<std::vector<std::filesystem::path>>(writable);
  setting.policy.writable.insert(setting.policy.writable.end(), folders.begin(), folders.end());
  return setting;
}

runner::RunFact confinement_fact(const ConfinementSetting& setting) {
  const fixtures::ConfinementPolicy& policy = setting.policy;
  if (!policy.on) {
    return {"confinement", setting.not_confined,
            runner::Datum::Fields{{"confined", false}, {"reason", setting.not_confined}}};
  }
  runner::Datum::List writable;
  for (const std::filesystem::path& folder : policy.writable) {
    writable.emplace_back(base::path_text(folder));
  }
  const bool scoped = policy.abi >= process::kScopeConfinementAbi;
  return {"confinement", fixtures::confinement_summary(policy),
          runner::Datum::Fields{{"confined", true},
                                {"abi", policy.abi},
                                {"writable", std::move(writable)},
                                {"tcp", std::string(tcp_word(policy))},
                                {"signals", scoped ? "scoped" : "not scoped"}}};
}

}  // namespace suite_settings
