// Waiting in a test for something another process does: polls a condition until it holds or
// the patience runs out, so that a test waits no longer than it must and never for ever.
#pragma once

#include <chrono>
#include <functional>

namespace test_support {

// Polls `condition` every 10 ms until it holds (true) or `patience` has passed (false).
bool eventually(const std::function<bool()>& condition,
                std::chrono::milliseconds patience = std::chrono::seconds(3));

}  // namespace test_support
