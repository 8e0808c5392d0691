// The command line of a Windows child, built from its argument list so that the C runtime's
// argv (and CommandLineToArgvW) give the arguments back unchanged. Pure text work, the same
// on every platform, so that its rules are tested everywhere.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace process {

// `argument` as one token of a command line: as it is when it is not empty and holds no
// space, tab, newline, vertical tab or double quote; otherwise in double quotes, with each
// quote written \" and the backslashes before a quote, or before the closing quote,
// doubled (elsewhere a backslash is literal). Bytes other than those pass unchanged, so
// UTF-8 stays UTF-8.
void append_quoted_argument(std::string& line, std::string_view argument);

// Every argument quoted as above, separated by one space. The first is the program: the
// parsers read it by simpler rules (quotes only group, backslashes are literal), which give
// the same result for a path, as a path never holds a double quote.
std::string windows_command_line(std::span<const std::string> arguments);

}  // namespace process
