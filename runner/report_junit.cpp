#include "runner/report_junit.h"

#include <utility>

#include "runner/junit.h"

namespace runner {

JunitReporter::JunitReporter(std::string path, std::string program)
    : file_(std::in_place, std::move(path)), program_(std::move(program)) {}

void JunitReporter::run_finished(const Summary& summary) {
  std::vector<std::string> notes;
  {
    const std::lock_guard lock(notes_mutex_);
    notes = run_notes_;
  }
  if (file_) file_->write(junit_xml(program_, results_, summary.seconds, notes));
}

void JunitReporter::run_note(std::string_view line) {
  try {
    const std::lock_guard lock(notes_mutex_);
    run_notes_.emplace_back(line);
  } catch (...) {
    // Still on standard error (outside_entry).
  }
}

void JunitReporter::run_interrupted(std::string_view /*reason*/) {
  file_.reset();  // an unfinished run's results are no report: the file goes now
}

}  // namespace runner
