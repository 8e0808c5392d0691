#include "runner/report_file.h"

#include <fmt/format.h>

#include <cerrno>
#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "base/path_text.h"
#include "base/system_error.h"

namespace runner {
namespace {

void remove_file(const std::filesystem::path& path) noexcept {
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
}

}  // namespace

ReportFile::ReportFile(std::string path) : path_(std::move(path)) {
  const InterruptHoldoff holdoff;  // created and registered as one
  const std::filesystem::path file_path = base::path_from_text(path_);  // UTF-8, also on Windows
  file_.open(file_path, std::ios::binary | std::ios::trunc);
  if (!file_) base::throw_errno("open", path_);
  // Captures a copy: the cleanup may run on the watcher thread while this object goes away.
  remove_on_interrupt_ = InterruptCleanup([file_path] { remove_file(file_path); });
}

ReportFile::~ReportFile() {
  const InterruptHoldoff holdoff;  // unregistered and removed as one
  remove_on_interrupt_ = InterruptCleanup();
  if (!written_) remove_file(base::path_from_text(path_));
}

void ReportFile::write(std::string_view text) {
  file_.write(text.data(), static_cast<std::streamsize>(text.size()));
  file_.close();
  if (!file_) throw std::runtime_error(fmt::format("writing {} failed", path_));
  written_ = true;
  remove_on_interrupt_ = InterruptCleanup();
}

}  // namespace runner
