// The two ways a vrel command fails: refused input (exit 2) or a failed action (exit 1).
#pragma once

#include <stdexcept>
#include <string>

namespace vrel {

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

// Input vrel refuses before touching anything: a bad command line, agent id or data
// home. Anything else thrown is a failed action (exit 1).
class UsageError : public std::runtime_error {
 public:
  // show_usage: whether the command synopsis follows the message (a malformed command
  // line) or not (a well-formed one naming something unacceptable).
  UsageError(const std::string& message, bool show_usage)
      : std::runtime_error(message), show_usage_(show_usage) {}
  bool show_usage() const noexcept { return show_usage_; }

 private:
  bool show_usage_;
};

}  // namespace vrel
