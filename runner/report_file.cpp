/*
 * Keeps a report readable at all times by writing each new content to a sibling file and renaming
 * it over the report. The constructor creates the report empty, which also proves the path usable;
 * after that, replace may be called any number of times. A failed replace removes the sibling and
 * leaves the report alone.
 */
#include "runner/report_file.h"

#include <fmt/format.h>

#include <fstream>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "base/path_text.h"
#include "base/system_error.h"

namespace runner {
namespace {

std::filesystem::path temporary_beside(const std::filesystem::path& file) {
  std::filesystem::path temporary = file;
  // Appended to the whole name, so out.xml gives out.xml.tmp in the same directory.
  temporary += ".tmp";
  return temporary;
}

void remove_if_there(const std::filesystem::path& path) noexcept {
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
}

bool write_whole(const std::filesystem::path& path, std::span<const std::string_view> pieces) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  for (const std::string_view piece : pieces) {
    file.write(piece.data(), static_cast<std::streamsize>(piece.size()));
  }
  // Closing flushes what is still buffered and marks the stream failed if that fails, so the
  // result covers the last bytes too.
  file.close();
  return static_cast<bool>(file);
}

}  // namespace

ReportFile::ReportFile(std::string path)
    : path_(std::move(path)),
      file_path_(base::path_from_text(path_)),
      temporary_path_(temporary_beside(file_path_)),
      temporary_guard_(
          leftovers::GuardianRequest::remove_tree(std::filesystem::absolute(temporary_path_))) {
  std::ofstream created(file_path_, std::ios::binary | std::ios::trunc);
  if (!created) base::throw_errno("open", path_);
}

void ReportFile::replace(std::string_view text) const {
  replace(std::span<const std::string_view>(&text, 1));
}

void ReportFile::replace(std::span<const std::string_view> pieces) const {
  try {
    if (!write_whole(temporary_path_, pieces)) throw std::runtime_error("write");
    replace_file(temporary_path_, file_path_);
  } catch (const std::exception&) {
    // Cannot throw, so the error below is the one the caller sees.
    remove_if_there(temporary_path_);
    throw std::runtime_error(fmt::format("writing {} failed", path_));
  }
}

}  // namespace runner
