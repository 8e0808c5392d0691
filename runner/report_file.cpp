#include "runner/report_file.h"

#include <fmt/format.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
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

ReportFile::ReportFile(std::string path)
    : path_(std::move(path)), file_path_(base::path_from_text(path_)) {
  const InterruptHoldoff holdoff;  // created and registered as one
  // Closed again at once: the interrupt cleanup that removes it runs on another thread, and
  // Windows removes no file that is open.
  std::ofstream created(file_path_, std::ios::binary | std::ios::trunc);
  if (!created) base::throw_errno("open", path_);
  created.close();
  // Captures a copy: the cleanup may run on the watcher thread while this object goes away.
  remove_on_interrupt_ = InterruptCleanup([file_path = file_path_] { remove_file(file_path); });
}

ReportFile::~ReportFile() {
  const InterruptHoldoff holdoff;  // unregistered and removed as one
  remove_on_interrupt_ = InterruptCleanup();
  if (!written_) remove_file(file_path_);
}

void ReportFile::write(std::string_view text) {
  // Written and unregistered as one: an interrupt removes the file before, or finds it whole.
  const InterruptHoldoff holdoff;
  std::ofstream file(file_path_, std::ios::binary | std::ios::trunc);
  file.write(text.data(), static_cast<std::streamsize>(text.size()));
  file.close();
  if (!file) throw std::runtime_error(fmt::format("writing {} failed", path_));
  written_ = true;
  remove_on_interrupt_ = InterruptCleanup();
}

}  // namespace runner
