/*
 * Writes a run's report to a path that is resolved once, at construction, either to a file to
 * replace or to a stream to write through. A file is replaced at each update by filling a
 * temporary and renaming it over the target, so the target is never truncated in place. A stream
 * cannot take back what it was sent, so it gets the report only from finish().
 */
#include "runner/report/report_file.h"

#include <fmt/format.h>

#include <system_error>
#include <utility>

#include "base/path_text.h"
#include "runner/report/reporter.h"

namespace runner {
namespace {

// Staying in the same folder keeps the rename within one file system. The suffix is appended to
// the name: "out/r.xml" gives "out/r.xml.tmp". A stream has no file, hence no temporary.
std::filesystem::path temporary_beside(const std::filesystem::path& file) {
  if (file.empty()) return {};
  std::filesystem::path temporary = file;
  temporary += ".tmp";
  return temporary;
}

leftovers::GuardianRequest guard_temporary(const std::filesystem::path& temporary) {
  if (temporary.empty()) return {};
  // An absolute path no longer depends on the working directory.
  return leftovers::GuardianRequest::remove_tree(std::filesystem::absolute(temporary));
}

// Never throws, so cleaning up cannot hide the error being handled.
void remove_if_there(const std::filesystem::path& path) noexcept {
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
}

// The open that failed, named after the path as the user gave it.
[[noreturn]] void throw_open_failed(const std::system_error& error, std::string_view path) {
  throw std::system_error(error.code(), fmt::format("open {}", path));
}

ReportDestination destination_of(const std::string& path) {
  try {
    return open_report_destination(base::path_from_text(path));
  } catch (const std::system_error& error) {
    throw_open_failed(error, path);
  }
}

}  // namespace

// Each member is built from the one before it, so the class must declare them in this order.
ReportFile::ReportFile(std::string path)
    : path_(std::move(path)),
      destination_(destination_of(path_)),
      temporary_path_(temporary_beside(destination_.file)),
      temporary_guard_(guard_temporary(temporary_path_)) {
  if (!replaced()) return;
  try {
    // An empty trial write makes an unwritable folder fail here, before there is a report to lose,
    // and leaves an existing report untouched.
    write_whole_file(temporary_path_, {});
  } catch (const std::system_error& error) {
    throw_open_failed(error, path_);
  }
  remove_if_there(temporary_path_);
}

void ReportFile::update(std::span<const std::string_view> pieces) const {
  if (replaced()) replace(pieces);
}

void ReportFile::finish(std::span<const std::string_view> pieces,
                        std::optional<std::chrono::milliseconds> bound) const {
  if (replaced()) {
    replace(pieces);
    // The bound applies to streams only.
    return;
  }
  try {
    destination_.stream->write(pieces, bound);
  } catch (const std::system_error& error) {
    throw ReportWriteError(error.code(), fmt::format("writing {} failed", path_));
  }
}

void ReportFile::replace(std::span<const std::string_view> pieces) const {
  try {
    write_whole_file(temporary_path_, pieces);
    replace_file(temporary_path_, destination_.file);
  } catch (const std::system_error& error) {
    // When writing or renaming fails, the half-made temporary goes and the previous report stays.
    remove_if_there(temporary_path_);
    throw ReportWriteError(error.code(), fmt::format("writing {} failed", path_));
  }
}

}  // namespace runner
