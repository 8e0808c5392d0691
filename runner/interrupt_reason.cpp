#include "runner/interrupt_reason.h"

namespace runner {
namespace {

constexpr std::string_view kInterruptedBy = "interrupted by ";

}  // namespace

std::string interrupt_reason(std::string_view signal) {
  return std::string(kInterruptedBy) + std::string(signal);
}

std::string_view interrupting_signal(std::string_view reason) {
  if (!reason.starts_with(kInterruptedBy)) return {};
  const std::string_view signal = reason.substr(kInterruptedBy.size());
  // A name ("SIGTERM", Windows' "CTRL_C_EVENT"), not the words for an unknown one.
  const bool named = !signal.empty() && signal.find(' ') == std::string_view::npos;
  return named ? signal : std::string_view();
}

}  // namespace runner
