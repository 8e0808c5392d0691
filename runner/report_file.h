// A report file (the JUnit XML) that holds the whole report or does not exist: created
// empty when the run starts, so that a bad path costs no test time and a stale report from
// an earlier run is gone, and removed again unless the whole text was written, whether the
// run ends early, fails to report, or is interrupted.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "runner/interruptible.h"

namespace runner {

class ReportFile {
 public:
  // Creates the file empty (`path` is UTF-8). Throws std::system_error naming the open
  // that failed.
  explicit ReportFile(std::string path);
  ~ReportFile();  // removes the file unless write() succeeded
  ReportFile(const ReportFile&) = delete;
  ReportFile& operator=(const ReportFile&) = delete;

  // Writes the whole report and closes the file. Throws std::runtime_error naming the path
  // if that fails; the file then goes with this object.
  void write(std::string_view text);

 private:
  std::string path_;  // UTF-8, as given
  std::filesystem::path file_path_;
  // Released once written; until then removed on an interrupt.
  Interruptible<std::filesystem::path> unfinished_;
};

}  // namespace runner
