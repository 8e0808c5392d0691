/*
 * Derives all three expected texts from one default policy, built from the Landlock ABI found on
 * this machine, so they agree on whether runs are confined.
 */
#include "unittest/suite/expected_confinement.h"

#include <fmt/core.h>

#include "fixtures/confinement.h"
#include "process/confinement.h"

namespace suite_test {
namespace {

fixtures::ConfinementPolicy default_policy() {
  // ABI 0 turns the policy off; ABI 7, say, gives on with abi 7. Fields not named here keep their
  // defaults.
  const int abi = process::confinement_support().abi;
  return {.on = abi > 0, .abi = abi};
}

}  // namespace

std::string default_confinement() {
  const fixtures::ConfinementPolicy policy = default_policy();
  return policy.on ? fixtures::confinement_summary(policy) : process::confinement_support().missing;
}

std::string default_confined_note() {
  const fixtures::ConfinementPolicy policy = default_policy();
  if (!policy.on) return "";
  return fmt::format("\n  confined: {}; a write elsewhere fails with EACCES (Permission denied)",
                     fixtures::confinement_summary(policy));
}

std::string default_confinement_field() {
  const fixtures::ConfinementPolicy policy = default_policy();
  if (!policy.on) return "";
  // The leading comma lets this follow an earlier field; the summary is inserted without JSON
  // escaping.
  return fmt::format(R"(,"confinement":"{}")", fixtures::confinement_summary(policy));
}

}  // namespace suite_test
