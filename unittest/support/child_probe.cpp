// child_probe's steps that both platforms have (see child_probe.h for the usage).
#include "unittest/support/child_probe.h"

#include <cerrno>
#include <cstdlib>

#include "unittest/support/flood_pattern.h"

namespace child_probe {
namespace {

void print(std::string_view text) {
  write_all(Stream::output, text);
}

// Both streams share one offset, so the byte at offset + i depends only on the stream and its
// place there, not on how the writes are cut. An argument of 2 gives 2097152 bytes, which is 32
// chunks to each output. A write waits while its reader leaves the pipe full, so a parent that
// drains just one output stalls this loop.
void flood(std::uint32_t mebibytes) {
  std::string chunk(test_support::flood_chunk, '\0');
  const std::size_t total = std::size_t{mebibytes} * 1024 * 1024;
  for (std::size_t offset = 0; offset < total; offset += chunk.size()) {
    for (const Stream stream : {Stream::output, Stream::error}) {
      const int number = stream == Stream::output ? 1 : 2;
      for (std::size_t i = 0; i < chunk.size(); ++i) {
        chunk[i] = test_support::flood_byte(number, offset + i);
      }
      write_all(stream, chunk);
    }
  }
}

void print_environment() {
  std::string all;
  for (const std::string& entry : environment_entries()) {
    all += entry;
    all += '\0';
  }
  print(all);
}

// A variable set to the empty string prints nothing at all, which keeps it apart from one that is
// not set.
void print_variable(const std::string& name) {
  std::string value;
  print(environment_value(name, value) ? value : "<unset>");
}

}  // namespace

// Whatever argument comes next is the operand, even one spelled like a step: `out exit` prints
// "exit". The reference points into the stored arguments, so it lives as long as this object.
const std::string& Steps::operand(std::string_view step) {
  if (done()) fail("step needs an operand: " + std::string(step));
  return next();
}

std::vector<std::string> Steps::rest() {
  std::vector<std::string> left(arguments_.begin() + static_cast<std::ptrdiff_t>(next_),
                                arguments_.end());
  // Marks every argument as taken, so the loop in run ends after the step that called this. A
  // caller that needs taken() must read it first.
  next_ = arguments_.size();
  return left;
}

std::uint32_t number(std::string_view text) {
  const std::string digits(text);
  char* end = nullptr;
  // strtoull sets errno on overflow but never clears it, so an older error would otherwise reject
  // a good number.
  errno = 0;
  // Base 0 lets the prefix choose: 10 is ten, 0x10 is sixteen, and 010 is eight.
  const unsigned long long value = std::strtoull(digits.c_str(), &end, 0);
  // strtoull accepts a minus sign and wraps the value round, hence the test of the first
  // character; `end` must reach the terminator, so 12x is refused. 0xFFFFFFFF passes and
  // 0x100000000 does not.
  if (digits.empty() || digits.front() == '-' || *end != '\0' || errno != 0 ||
      value > 0xFFFF'FFFFULL) {
    fail("not a number: " + digits);
  }
  return static_cast<std::uint32_t>(value);
}

void fail(std::string_view message) {
  write_all(Stream::error, "child_probe: " + std::string(message) + "\n");
  exit_now(usage_error);
}

// Steps are parsed only as they are reached, so those before a malformed one have already had
// their effect.
int run(Steps steps) {
  while (!steps.done()) {
    const std::string step = steps.next();
    if (step == "out") {
      print(steps.operand(step));
    } else if (step == "err") {
      write_all(Stream::error, steps.operand(step));
    } else if (step == "exit") {
      exit_now(number(steps.operand(step)));
    } else if (step == "stdin-count") {
      print(std::to_string(count_stdin()) + "\n");
    } else if (step == "flood") {
      flood(number(steps.operand(step)));
    } else if (step == "sleep") {
      sleep_seconds(number(steps.operand(step)));
    } else if (step == "sleep-forever") {
      sleep_forever();
    } else if (step == "background") {
      print("background " + background(number(steps.operand(step)), true) + "\n");
    } else if (step == "background-detached") {
      print("background " + background(number(steps.operand(step)), false) + "\n");
    } else if (step == "env") {
      print_environment();
    } else if (step == "getenv") {
      print_variable(steps.operand(step));
    } else if (step == "cwd") {
      // The platform's own steps are asked last, so a name handled above never reaches them.
      print(working_directory());
    } else if (!run_platform_step(step, steps)) {
      fail("unknown step: " + step);
    }
  }
  return 0;
}

}  // namespace child_probe
