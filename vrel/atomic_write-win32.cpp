// Windows: a temporary file beside the target, flushed, then moved over the target with
// write-through, so the replacement is on disk when the call returns. Unlike a POSIX
// rename, the move waits for readers that hold the old file open.
#include <fmt/format.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <random>
#include <string>
#include <thread>

#include "vrel/atomic_write.h"
#include "vrel/long_path.h"
#include "vrel/path_text.h"
#include "vrel/unique_fd.h"
#include "vrel/windows_error.h"

namespace vrel {
namespace {

constexpr int kNameAttempts = 100;  // for names another writer took first
// How long a replacement waits for readers of the old file to let go.
constexpr std::chrono::milliseconds kReplaceWait{1000};

// The move fails while anyone holds the old file open, even sharing it for deletion: a
// reader of the document, an indexer, a virus scanner. Such holds last moments. A
// directory or a read-only file refuses for good.
bool held_by_reader(DWORD error, const std::filesystem::path& target) {
  if (error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) return false;
  const DWORD attributes = GetFileAttributesW(long_path(target).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) == 0;
}

// .NAME.XXXXXXXX beside target, X a random hex digit.
std::filesystem::path temporary_name(const std::filesystem::path& target, std::uint32_t random) {
  std::filesystem::path name = L".";
  name += target.filename();
  name += path_from_text(fmt::format(".{:08x}", random));
  return target.parent_path() / name;
}

// Removes the temporary file unless it was moved into place.
class TemporaryFile {
 public:
  explicit TemporaryFile(const std::filesystem::path& target) {
    std::random_device random;
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
      path_ = temporary_name(target, random());
      // No sharing: nobody else sees a half-written file through this name.
      file_ = UniqueFd(CreateFileW(long_path(path_).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                   FILE_ATTRIBUTE_NORMAL, nullptr));
      if (file_) return;
      if (GetLastError() != ERROR_FILE_EXISTS) break;
    }
    throw_last_error("CreateFileW", path_text(path_));
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile() {
    file_ = UniqueFd();
    if (!placed_) DeleteFileW(long_path(path_).c_str());
  }

  void write_and_flush(std::string_view bytes) {
    const std::string name = path_text(path_);
    write_all(file_.get(), bytes, name);
    if (!FlushFileBuffers(file_.get())) throw_last_error("FlushFileBuffers", name);
    file_.close_checked(name);
  }

  void move_over(const std::filesystem::path& target) {
    const auto deadline = std::chrono::steady_clock::now() + kReplaceWait;
    std::chrono::milliseconds pause{1};
    while (!MoveFileExW(long_path(path_).c_str(), long_path(target).c_str(),
                        MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      const DWORD error = GetLastError();
      if (!held_by_reader(error, target) || std::chrono::steady_clock::now() >= deadline) {
        throw_windows_error(error, "MoveFileExW", path_text(target));
      }
      std::this_thread::sleep_for(pause);
      pause = std::min(pause * 2, std::chrono::milliseconds{50});
    }
    placed_ = true;
  }

 private:
  std::filesystem::path path_;
  UniqueFd file_;
  bool placed_ = false;
};

}  // namespace

void write_file_atomically(const std::filesystem::path& target, std::string_view bytes) {
  TemporaryFile temporary(target);
  temporary.write_and_flush(bytes);
  temporary.move_over(target);
}

}  // namespace vrel
