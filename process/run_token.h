// A token that names one run: set in the run's environment, it marks every descendant
// that keeps its environment, wherever it has moved to (another group, another session).
#pragma once

#include <string>

namespace process {

// "PID-COUNTER-RANDOM": unique within this process (the counter), across processes alive
// together (the pid), and against a pid reused later (64 random bits, hexadecimal).
std::string make_run_token();

}  // namespace process
