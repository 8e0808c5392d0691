// The runner's standard output as a terminal: whether it is one, whether it shows colour,
// and output kept byte for byte.
#pragma once

namespace runner {

// Whether standard output is a terminal (on Windows: a console; a pipe or file is not).
bool stdout_is_terminal();

// Readies the terminal on standard output for ANSI colour escapes and says whether it shows
// them. Windows consoles need virtual terminal processing turned on; false where that fails.
bool enable_terminal_color();

// Whether standard output takes a short line now, waiting a moment at most: false when it is
// a pipe or FIFO that no one reads. Windows: always true.
bool stdout_takes_a_line_now();

// Standard output and error write exactly the bytes given: on Windows they would otherwise
// turn each "\n" into "\r\n".
void use_binary_standard_streams();

}  // namespace runner
