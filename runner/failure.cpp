#include "runner/failure.h"

#include <utility>

namespace runner {

EqualityFailure::EqualityFailure(const std::string& message, std::string observed,
                                 std::string expected)
    : Failure(message + "\nobserved: " + observed + "\nexpected: " + expected),
      observed_(std::move(observed)),
      expected_(std::move(expected)) {}

void require(bool condition, const std::string& message) {
  if (!condition) throw Failure(message);
}

void require_equal(const std::string& observed, const std::string& expected,
                   const std::string& message) {
  if (observed != expected) throw EqualityFailure(message, observed, expected);
}

}  // namespace runner
