// How the suite confines its product runs, read from its environment with the rest of its
// settings: FILE_DROP_CONFINE (on where the kernel offers it, required, or off),
// FILE_DROP_WRITABLE (more folders a run may write) and FILE_DROP_NETWORK (TCP allowed);
// and the "confinement" fact every report states.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "fixtures/confinement.h"
#include "process/confinement.h"
#include "runner/options.h"

namespace suite_settings {

inline constexpr std::string_view kConfineVariable = "FILE_DROP_CONFINE";
inline constexpr std::string_view kWritableVariable = "FILE_DROP_WRITABLE";
inline constexpr std::string_view kNetworkVariable = "FILE_DROP_NETWORK";
#ifdef _WIN32
inline constexpr char kWritableSeparator = ';';
#else
inline constexpr char kWritableSeparator = ':';
#endif

struct ConfinementSetting {
  fixtures::ConfinementPolicy policy{};
  // Why the runs are not confined, as the fact says it: "off (FILE_DROP_CONFINE=0)",
  // "not available (this kernel has no Landlock)"; empty when they are.
  std::string not_confined{};
};

// FILE_DROP_CONFINE empty or unset: confined where SUPPORT offers it; 1: confined, and an
// error where it does not; 0: not confined. FILE_DROP_WRITABLE: absolute folders split at
// kWritableSeparator (an empty or relative one is an error), writable with the DESTINATIONS
// (the coverage folders, each made if missing when confined). FILE_DROP_NETWORK: 1 allows
// TCP, 0 or empty refuses it. Every value is checked, confined or not. A bad value gives
// what is wrong with it, naming the variable.
std::variant<ConfinementSetting, std::string> read_confinement(
    const runner::EnvironmentLookup& environment, const process::ConfinementSupport& support,
    std::vector<std::filesystem::path> destinations);

// "confinement": the summary (fixtures::confinement_summary) or why there is none; the JSON
// value {"confined":true,"abi":N,"writable":[FOLDER...],"tcp":"refused"|"allowed"|
// "not confined","signals":"scoped"|"not scoped"} or {"confined":false,"reason":WHY}.
runner::RunFact confinement_fact(const ConfinementSetting& setting);

}  // namespace suite_settings
