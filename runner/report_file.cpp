#include "runner/report_file.h"

#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "base/system_error.h"

namespace runner {

ReportFile::ReportFile(std::string path) : path_(std::move(path)) {
  const InterruptHoldoff holdoff;  // created and registered as one
  file_.open(path_, std::ios::binary | std::ios::trunc);
  if (!file_) base::throw_errno("open", path_);
  // Captures a copy: the cleanup may run on the watcher thread while this object goes away.
  remove_on_interrupt_ = InterruptCleanup([path = path_] { ::unlink(path.c_str()); });
}

ReportFile::~ReportFile() {
  const InterruptHoldoff holdoff;  // unregistered and removed as one
  remove_on_interrupt_ = InterruptCleanup();
  if (!written_) ::unlink(path_.c_str());
}

void ReportFile::write(std::string_view text) {
  file_.write(text.data(), static_cast<std::streamsize>(text.size()));
  file_.close();
  if (!file_) throw std::runtime_error(fmt::format("writing {} failed", path_));
  written_ = true;
  remove_on_interrupt_ = InterruptCleanup();
}

}  // namespace runner
