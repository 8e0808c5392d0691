/*
 * Compares two already rendered values and, when they differ, throws a failure whose message is
 * fully assembled at construction.
 */
#include "runner/failure.h"

namespace runner {

EqualityFailure::EqualityFailure(const std::string& message, const std::string& observed,
                                 const std::string& expected)
    : Failure(message + "\nobserved: " + observed + "\nexpected: " + expected) {}

void require_equal(const std::string& observed, const std::string& expected,
                   const std::string& message) {
  // Byte for byte, embedded NULs included: "1" and "1.0" differ.
  if (observed != expected) throw EqualityFailure(message, observed, expected);
}

}  // namespace runner
