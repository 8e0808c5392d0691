// A command line given as one text (a setting naming a wrapper, say) split into its words
// without running a shell: by a POSIX shell's quoting rules, or by those of the Windows C
// runtime, whichever the platform's children read. Pure text work, built on every platform
// so that both sets of rules are tested everywhere; program_search.h picks the platform's.
#pragma once

#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace process {

// The words, or what is wrong with the text ("an unclosed single quote").
using SplitWords = std::variant<std::vector<std::string>, std::string>;

// As a POSIX shell splits a simple command: blanks (space, tab, newline) separate words;
// within single quotes every byte is literal; within double quotes a backslash escapes only
// $ ` " \ and a newline; elsewhere a backslash makes the next byte literal, and a backslash
// before a newline joins the lines. Nothing is expanded: a $, `, * or ~ is an ordinary
// byte, and an operator (| & ; < > ( )) outside quotes is refused, as the text names one
// command.
SplitWords posix_shell_words(std::string_view text);

// As the Windows C runtime (and CommandLineToArgvW) splits a command line after its
// program: spaces and tabs separate words; a double quote starts or ends a quoted part;
// 2n backslashes before a quote are n backslashes and the quote still counts, 2n+1 are n
// and a literal quote; a backslash elsewhere is literal; "" inside quotes is a literal
// quote. The inverse of append_quoted_argument (windows_command_line.h).
SplitWords windows_words(std::string_view text);

}  // namespace process
