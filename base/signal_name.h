// POSIX: the one way a signal is named, in every note and report that tells of one.
#pragma once

#include <string>

namespace base {

// How a real-time signal, which has no name of its own, is told.
enum class RealTimeSignals {
  unnamed,    // no name: the caller tells its number
  by_offset,  // "SIGRTMIN", "SIGRTMIN+3"
};

// "SIGSEGV" for 11; empty for a number without a name.
std::string signal_name(int signal, RealTimeSignals real_time = RealTimeSignals::unnamed);

}  // namespace base
