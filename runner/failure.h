// How a test says it failed: throw. Anything thrown fails the entry; these types
// carry a message the report shows exactly as raised, every byte of it.
#pragma once

#include <exception>
#include <string>
#include <utility>

namespace runner {

// A failed expectation with a message of the test's own. The message is a byte string
// (a product's output may hold a NUL); what() is only its C-string view, so the runner
// reports message() instead.
class Failure : public std::exception {
 public:
  explicit Failure(std::string message) : message_(std::move(message)) {}
  const std::string& message() const noexcept { return message_; }
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

// A failed equality check: the message, then both compared values already rendered,
// observed first:
//   MESSAGE
//   observed: OBSERVED
//   expected: EXPECTED
class EqualityFailure : public Failure {
 public:
  EqualityFailure(const std::string& message, const std::string& observed,
                  const std::string& expected);
};

// Throws EqualityFailure unless the rendered values are equal.
void require_equal(const std::string& observed, const std::string& expected,
                   const std::string& message);

}  // namespace runner
