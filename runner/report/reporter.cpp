#include "runner/report/reporter.h"

#include <cerrno>
#include <string>

#include "runner/report/report_label.h"

namespace runner {

void RunTally::finished(Verdict verdict) {
  if (in_flight > 0) --in_flight;
  switch (verdict) {
    case Verdict::ok:
      ++passed;
      break;
    case Verdict::failed:
      ++failed;
      break;
    case Verdict::ignored:
      ++ignored;
      break;
  }
}

double RunTally::seconds() const {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void write_report(std::ostream& out, std::string_view text) {
  errno = 0;
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  out.flush();
  if (out) return;
  // The console's stream writes through stdio, which leaves the failed call's errno.
  int error = errno != 0 ? errno : EIO;
  throw ReportWriteError(error, std::generic_category(), "writing the report failed");
}

void write_fact_lines(std::ostream& err, const std::vector<RunFact>& facts) noexcept {
  for (const RunFact& fact : facts) {
    try {
      write_error_line(err, fact_label(fact.name) + ": " + fact.text);
    } catch (...) {
      // Dropped, as a failed write is.
    }
  }
}

void write_error_line(std::ostream& err, std::string_view line) noexcept {
  try {
    std::string text(line);
    text += '\n';
    // std::cerr writes through stdio's unbuffered stderr: one call is one write.
    err.write(text.data(), static_cast<std::streamsize>(text.size()));
    err.flush();
    err.clear();
  } catch (...) {
    // Dropped, as a failed write is: the line was all there was to say.
  }
}

}  // namespace runner
