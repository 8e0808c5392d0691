// How a test says it failed: throw. Anything thrown fails the entry; these types
// carry a message the report shows exactly as raised.
#pragma once

#include <stdexcept>
#include <string>

namespace runner {

// A failed expectation with a message of the test's own.
class Failure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A failed equality check: the message, then both compared values already rendered,
// observed first. what() is the full report text:
//   MESSAGE
//   observed: OBSERVED
//   expected: EXPECTED
class EqualityFailure : public Failure {
 public:
  EqualityFailure(const std::string& message, std::string observed, std::string expected);
  const std::string& observed() const noexcept { return observed_; }
  const std::string& expected() const noexcept { return expected_; }

 private:
  std::string observed_;
  std::string expected_;
};

// Throws Failure(message) unless `condition` holds.
void require(bool condition, const std::string& message);

// Throws EqualityFailure unless the rendered values are equal.
void require_equal(const std::string& observed, const std::string& expected,
                   const std::string& message);

}  // namespace runner
