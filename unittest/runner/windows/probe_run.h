// Windows: runs the runner probe as a child with its outputs on pipes, as a script or a
// CI job would, and gives back its exit code and the exact bytes it wrote.
#pragma once

#include <string>

namespace runner_windows_test {

struct ProbeRun {
  unsigned long pid = 0;
  unsigned long exit_code = 0;
  std::string standard_output;
  std::string standard_error;
};

enum class ReportReader {
  present,  // standard output is read to its end
  gone,     // its read end is closed before the probe starts: every report write fails
};

// `arguments` follow the program name on the command line, as they are.
ProbeRun run_probe(const std::wstring& arguments, ReportReader reader = ReportReader::present);

}  // namespace runner_windows_test
