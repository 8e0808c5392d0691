// A report file (the JUnit XML) that always holds a whole report: created empty when the run
// starts, so that a bad path costs no test time and a stale report from an earlier run is
// gone, then replaced whole each time the report changes, by a temporary file beside it
// renamed over it. A reader, or a run that is interrupted or killed, never finds it half
// written, and it stays however the run ends.
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "leftovers/guardian.h"

namespace runner {

class ReportFile {
 public:
  // Creates the file empty (`path` is UTF-8). Throws std::system_error naming the open
  // that failed.
  explicit ReportFile(std::string path);

  // Makes `text` the file's whole content. Throws std::runtime_error naming the path if
  // that fails; the file then holds what it held, and no temporary is left.
  void replace(std::string_view text) const;
  // The same for a text in pieces, written one after another.
  void replace(std::span<const std::string_view> pieces) const;

 private:
  std::string path_;  // UTF-8, as given
  std::filesystem::path file_path_;
  std::filesystem::path temporary_path_;        // beside it: a rename stays in one file system
  leftovers::GuardianRequest temporary_guard_;  // a suite killed mid-write leaves no temporary
};

// Renames `from` over `to` as one step, replacing what `to` held. Throws std::system_error
// naming the call that failed.
void replace_file(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace runner
