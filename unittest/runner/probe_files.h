// What the runner's probe programs share: the files through which they tell their test
// what happened ($INTERRUPT_PROBE_DIR/NAME), and the entry that waits with an interrupt
// cleanup registered.
#pragma once

#include <string>

namespace runner_test {

// $INTERRUPT_PROBE_DIR/NAME; throws runner::Failure when the variable is not set.
std::string probe_file(const char* name);
// Creates PATH, empty.
void create_file(const std::string& path);
// Registers an interrupt cleanup that creates probe_file("cleaned"), creates
// probe_file("ready"), then sleeps for up to 30 s and fails.
void wait_with_cleanup();

}  // namespace runner_test
