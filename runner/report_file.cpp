#include "runner/report_file.h"

#include <fmt/format.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <memory>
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
    : path_(std::move(path)),
      file_path_(base::path_from_text(path_)),
      unfinished_(
          [this] {
            // Closed again at once: the interrupt cleanup that removes it runs on another
            // thread, and Windows removes no file that is open.
            std::ofstream created(file_path_, std::ios::binary | std::ios::trunc);
            if (!created) base::throw_errno("open", path_);
            created.close();
            return std::make_unique<std::filesystem::path>(file_path_);
          },
          remove_file) {}

ReportFile::~ReportFile() {
  unfinished_.release(remove_file);  // nothing left to do once written
}

void ReportFile::write(std::string_view text) {
  // Written and unregistered as one: an interrupt removes the file before, or finds it whole.
  unfinished_.release([&](const std::filesystem::path& file_path) {
    std::ofstream file(file_path, std::ios::binary | std::ios::trunc);
    file.write(text.data(), static_cast<std::streamsize>(text.size()));
    file.close();
    if (!file) throw std::runtime_error(fmt::format("writing {} failed", path_));
  });
}

}  // namespace runner
