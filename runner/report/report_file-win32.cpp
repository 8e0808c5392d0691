#include "runner/report/report_file.h"

#include <windows.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "base/path_text.h"
#include "base/unique_handle.h"
#include "base/windows_error.h"

namespace runner {
namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr DWORD kWriteChunk = 64 * 1024;

base::UniqueHandle open_existing(const std::filesystem::path& path, DWORD access) {
  // Backup semantics open a directory too, so that it is named as what it is.
  return base::UniqueHandle(CreateFileW(path.c_str(), access, kShareAll, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

bool missing(DWORD error) {
  return error == ERROR_FILE_NOT_FOUND;
}

// The file's own path, every link and junction on the way resolved.
std::filesystem::path final_path(HANDLE file, const std::filesystem::path& path) {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD length =
        GetFinalPathNameByHandleW(file, buffer.data(), static_cast<DWORD>(buffer.size()), 0);
    if (length == 0) base::throw_last_error("GetFinalPathNameByHandleW", base::path_text(path));
    if (length < buffer.size()) return std::filesystem::path(buffer.data(), buffer.data() + length);
    buffer.resize(length + 1);
  }
}

// Writes every piece to HANDLE, in order.
void write_pieces(HANDLE handle, std::span<const std::string_view> pieces, std::string_view path) {
  for (std::string_view piece : pieces) {
    while (!piece.empty()) {
      DWORD written = 0;
      const DWORD size = static_cast<DWORD>(std::min<std::size_t>(piece.size(), kWriteChunk));
      if (WriteFile(handle, piece.data(), size, &written, nullptr) == 0) {
        base::throw_last_error("WriteFile", path);
      }
      piece.remove_prefix(written);
    }
  }
}

// A device (NUL, CON) or a pipe, written with WriteFile. A pipe's write cannot be bounded
// without a thread of its own: inside an interrupt (a bound given) it is skipped, and the
// caller says so.
class HandleStream final : public ThroughStream {
 public:
  HandleStream(base::UniqueHandle handle, std::string path)
      : handle_(std::move(handle)), path_(std::move(path)) {}

  void write(std::span<const std::string_view> pieces,
             std::optional<std::chrono::milliseconds> bound) override {
    if (bound && GetFileType(handle_.get()) == FILE_TYPE_PIPE) {
      base::throw_windows_error(ERROR_TIMEOUT, "WriteFile", path_);
    }
    write_pieces(handle_.get(), pieces, path_);
  }

 private:
  base::UniqueHandle handle_;
  std::string path_;
};

}  // namespace

ReportDestination open_report_destination(const std::filesystem::path& path) {
  base::UniqueHandle probe = open_existing(path, 0);
  if (!probe) {
    const DWORD error = GetLastError();
    if (missing(error)) return {.file = path, .stream = nullptr};  // made by the first write
  } else if (GetFileType(probe.get()) == FILE_TYPE_DISK) {
    BY_HANDLE_FILE_INFORMATION information{};
    if (GetFileInformationByHandle(probe.get(), &information) != 0 &&
        (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      base::throw_windows_error(ERROR_DIRECTORY, "CreateFileW", base::path_text(path));
    }
    return {.file = final_path(probe.get(), path), .stream = nullptr};
  }
  // A device such as CON opens only for reading or writing.
  base::UniqueHandle stream = open_existing(path, GENERIC_WRITE);
  if (!stream) base::throw_last_error("CreateFileW", base::path_text(path));
  if (GetFileType(stream.get()) == FILE_TYPE_DISK) {
    return {.file = final_path(stream.get(), path), .stream = nullptr};
  }
  return {.file = {},
          .stream = std::make_unique<HandleStream>(std::move(stream), base::path_text(path))};
}

void write_whole_file(const std::filesystem::path& path, std::span<const std::string_view> pieces) {
  base::UniqueHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) base::throw_last_error("CreateFileW", base::path_text(path));
  write_pieces(file.get(), pieces, base::path_text(path));
}

// MoveFileExW itself: the C runtime's rename refuses a target that exists.
void replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) == 0) {
    base::throw_last_error("MoveFileExW", base::path_text(to));
  }
}

}  // namespace runner
