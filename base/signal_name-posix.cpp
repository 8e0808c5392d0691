#include "base/signal_name.h"

#include <signal.h>
#include <string.h>

namespace base {

std::string signal_name(int signal, RealTimeSignals real_time) {
  // glibc abbreviates it by its System V synonym, POLL; Linux and kill(1) call it SIGIO.
  if (signal == SIGIO) return "SIGIO";
  if (const char* abbreviation = sigabbrev_np(signal)) {  // glibc: "SEGV", or null when unnamed
    return std::string("SIG") + abbreviation;
  }
  if (real_time == RealTimeSignals::unnamed || signal < SIGRTMIN || signal > SIGRTMAX) return {};
  const int offset = signal - SIGRTMIN;
  return offset == 0 ? std::string("SIGRTMIN") : "SIGRTMIN+" + std::to_string(offset);
}

}  // namespace base
