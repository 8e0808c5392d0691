// The few operating-system calls faulty_vrel makes, throwing std::system_error that names
// the failed call.
#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>

#include "behaviour.h"

namespace faulty_vrel {

[[noreturn]] void throw_errno(const char* call);

void write_all(int fd, std::string_view bytes);
// Writes to standard output or standard error; Stream::none writes nothing.
void write_to(Stream stream, std::string_view bytes);
// Creates or replaces PATH with BYTES; with `append` adds them at the end instead.
void write_file(const std::filesystem::path& path, std::string_view bytes, bool append = false);
std::string read_file(const std::filesystem::path& path);
// A FIFO at PATH, replacing what is there.
void make_fifo(const std::filesystem::path& path);
// Makes PATH SIZE bytes long; what lies past its end becomes a hole of zeros.
void extend_file(const std::filesystem::path& path, std::uintmax_t size);

std::timespec wall_clock();
// Whether a is later than b.
bool later(const std::timespec& a, const std::timespec& b);
// Seconds of T as YYYY-MM-DDTHH:MM:SSZ (20 characters for years 1000 to 9999).
std::string utc_text(const std::timespec& t);

// "eof", "data", "closed" or "open" (nothing readable within a second) for standard input.
std::string_view standard_input_state();

// From now on SIGTERM is answered as ANSWER says (behaviour.h).
void answer_sigterm(SigtermAnswer answer);

// Sleeps until killed, or exits 124 after two minutes so that a hang nobody stops (its
// runner killed first) does not stay on the machine.
[[noreturn]] void sleep_until_killed();

// Reads a heap block after freeing it, through a volatile pointer the optimiser keeps.
void read_freed_memory();

// Where a process left behind lives: in a session of its own, or in the caller's group.
enum class Leftover { own_session, own_group };

// Leaves a process behind: a child, its standard streams on /dev/null, sleeping until
// killed (or two minutes).
void leave_a_process(Leftover where);

}  // namespace faulty_vrel
