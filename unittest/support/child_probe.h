// child_probe: a child program for the process-layer tests, built for both platforms. The
// steps both have are parsed and run in child_probe.cpp; each platform's file
// (child_probe-posix.cpp, child_probe-win32.cpp) holds its entry point, the few calls the
// steps make, and the steps only that platform has.
//
// It runs no shell, writes no file, reads nothing but its standard input, its own command
// line and environment (and /proc/self on Linux), and parses nothing beyond its own steps;
// only the `background`, `daemon` and `background-reader` steps leave a process behind, and that
// one exits by itself after the seconds given.
//
// Usage: child_probe STEP... — the steps run in order, then it exits 0:
//   out TEXT / err TEXT       write TEXT (UTF-8) to standard output / standard error
//   exit CODE                 exit with CODE at once; CODE decimal or 0x-hexadecimal (on
//                             Windows any 32-bit value, 0xC0000005 as a crash would end)
//   stdin-count               print how many bytes standard input held before end of file
//   flood MIB                 write MIB MiB of the flood pattern to both outputs, 64 KiB
//                             chunks taking turns
//   sleep SECONDS             sleep that long
//   sleep-forever             sleep until ended
//   background SECONDS        leave a process behind that keeps both outputs open and
//                             sleeps that long (on Windows a copy of this program);
//                             print "background PID\n"
//   background-detached SECONDS
//                             the same, the process holding none of the run's outputs (on
//                             Linux in a session of its own, /dev/null on 0, 1 and 2; on
//                             Windows no standard handle and no console)
//   env                       print every environment entry in the environment's order,
//                             each followed by a NUL byte
//   getenv NAME               print NAME's value, or "<unset>"
//   cwd                       print the working directory (UTF-8)
// Linux only:
//   background-setsid SECONDS like background, the process first leaving the group (setsid)
//   daemon SECONDS            fork, setsid, fork again and let the middle process exit, so
//                             that the sleeper is orphaned at once; it holds /dev/null on
//                             0, 1 and 2; print "background PID\n" (the sleeper's pid)
//   background-reader MS      leave a process in the group that reads a pipe this one
//                             writes, and exits MS milliseconds after its end of file (this
//                             one's exit), as a sanitizer's symbolizer ends with its product;
//                             print "background PID\n"
//   signals                   print "blocked HEX\nignored HEX\n" (SigBlk, SigIgn)
//   fds                       print the open descriptors, space separated, then "\n"
//   ids                       print "pid PID pgid PGID\n"
//   raise SIGNAL              kill itself with signal number SIGNAL (no core file)
//   on-term TEXT CODE         from now on SIGTERM makes it write TEXT to standard output and
//                             exit with CODE, as a program that flushes a log as it ends
//   ignore-term               from now on SIGTERM is ignored
// Windows only:
//   crash                     write through a null pointer: a real access violation, left
//                             unhandled (without the debugger Wine would start)
//   handle-valid VALUE        print "valid\n" or "invalid\n": whether the hexadecimal handle
//                             VALUE (or `stdout`: its standard output's) is open in this
//                             process (GetHandleInformation)
//   args ARGUMENT...          the last step: print the ARGUMENTs as wmain's argv gives them,
//                             each followed by NUL, then a 0xFF byte, then as
//                             CommandLineToArgvW(GetCommandLineW()) gives them, the same way
// A malformed step prints a message to standard error and exits 125.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace child_probe {

inline constexpr std::uint32_t usage_error = 125;

// The steps still to run, as the entry point got them in UTF-8.
class Steps {
 public:
  explicit Steps(std::vector<std::string> arguments) : arguments_(std::move(arguments)) {}
  bool done() const { return next_ == arguments_.size(); }
  const std::string& next() { return arguments_[next_++]; }
  // The operand of `step`; a missing one is a usage error.
  const std::string& operand(std::string_view step);
  // How many arguments have been taken so far.
  std::size_t taken() const { return next_; }
  // Every step left, which the caller takes as its own.
  std::vector<std::string> rest();

 private:
  std::vector<std::string> arguments_;
  std::size_t next_ = 0;
};

// Runs the steps in order; returns the exit status (child_probe.cpp).
int run(Steps steps);

// A number in decimal or 0x-hexadecimal, as wide as a 32-bit exit code; anything else is a
// usage error (child_probe.cpp).
std::uint32_t number(std::string_view text);

// Writes a message to standard error and exits with usage_error (child_probe.cpp).
[[noreturn]] void fail(std::string_view message);

// ---- What each platform's file defines ---------------------------------------------

enum class Stream { output, error };

// Writes all of `bytes`; exits with usage_error when the stream fails.
void write_all(Stream stream, std::string_view bytes);
// How many bytes standard input holds before its end.
std::size_t count_stdin();
[[noreturn]] void exit_now(std::uint32_t code);
void sleep_seconds(std::uint32_t seconds);
[[noreturn]] void sleep_forever();
// Leaves a process behind that sleeps `seconds`; returns its pid.
std::string background(std::uint32_t seconds, bool keep_outputs);
std::vector<std::string> environment_entries();
// The variable's value; false when it is not set.
bool environment_value(const std::string& name, std::string& value);
std::string working_directory();
// Runs `step` if it is one only this platform has; false when it is not one.
bool run_platform_step(std::string_view step, Steps& steps);

}  // namespace child_probe
