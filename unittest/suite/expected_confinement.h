// What a suite run in its default settings says of its confinement on this machine, for the
// tests that compare its reports whole: Landlock's ABI here decides the words.
#pragma once

#include <string>

namespace suite_test {

// The "confinement:" fact's text: "writes to the home, TMPDIR and 8 device paths; no TCP;
// signals scoped (Landlock ABI 7)", or "not available (...)".
std::string default_confinement();

// The line a confined run's note has before its end, "\n  confined: ...", or nothing where
// runs are not confined.
std::string default_confined_note();

// The JSON field a confined run's facts end with, ',"confinement":"..."', or nothing.
std::string default_confinement_field();

}  // namespace suite_test
