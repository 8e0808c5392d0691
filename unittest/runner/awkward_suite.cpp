// Helper for check_reports.py: a suite whose names, messages and reasons hold text that is
// awkward for JSON and XML (quotes, markup, control characters, a NUL, invalid UTF-8). It tests
// nothing itself; its entries exist to be reported.
#include <string>

#include "runner/failure.h"
#include "runner/note.h"
#include "runner/run_main.h"

namespace {

void fails_awkwardly() {
  runner::attach_note("note with \x1b[31mescape\x1b[0m and \xc3\x28 bad UTF-8");
  using namespace std::string_literals;
  throw runner::Failure(
      "first <line> & \"quotes\"\r\n\x01\x02 ]]> \xff\xfe \xed\xa0\x80 end\0after NUL"s);
}

constexpr runner::Entry kAwkward[] = {
    {.name = "plain", .run = [] {}},
    {.name = "odd \"name\" <&> \x7f\xe2\x82", .run = fails_awkwardly},
    {.name = "ignored_awkwardly", .ignored = true, .ignore_reason = "reason \"<&>\" \x03\xff"},
    {.name = "throws_int", .run = [] { throw 7; }},
};

}  // namespace

int main(int argc, char** argv) {
  return runner::run_main(argc, argv, kAwkward);
}
