// Windows: the careful reading of a drop. The entry is opened itself (a reparse point is
// not followed), shared so that writers and deleters are never held up, and checked by
// its handle before and after the read.
#include <fmt/format.h>
#include <windows.h>

#include <algorithm>
#include <string>

#include "vrel/drop_file.h"
#include "vrel/file_time.h"
#include "vrel/long_path.h"
#include "vrel/path_text.h"
#include "vrel/unique_fd.h"
#include "vrel/windows_error.h"

namespace vrel {
namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// The entry itself: a reparse point is opened, not followed; a directory opens too.
constexpr DWORD kEntryFlags = FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS;

UniqueFd open_entry(const std::filesystem::path& path, DWORD access) {
  return UniqueFd(CreateFileW(long_path(path).c_str(), access, kShareAll, nullptr, OPEN_EXISTING,
                              kEntryFlags, nullptr));
}

bool is_absent(DWORD error) {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

EntryType type_of(HANDLE file, DWORD attributes, const std::filesystem::path& path) {
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (!GetFileInformationByHandleEx(file, FileAttributeTagInfo, &tag, sizeof tag)) {
      throw_last_error("GetFileInformationByHandleEx", path_text(path));
    }
    return tag.ReparseTag == IO_REPARSE_TAG_SYMLINK ? EntryType::symbolic_link
                                                    : EntryType::reparse_point;
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return EntryType::directory;
  switch (GetFileType(file)) {
    case FILE_TYPE_DISK:
      return EntryType::regular;
    case FILE_TYPE_CHAR:
      return EntryType::device;
    case FILE_TYPE_PIPE:
      return EntryType::fifo;
    default:
      return EntryType::other;
  }
}

EntryIdentity identity_of(HANDLE file, const std::filesystem::path& path) {
  BY_HANDLE_FILE_INFORMATION information{};
  if (!GetFileInformationByHandle(file, &information)) {
    throw_last_error("GetFileInformationByHandle", path_text(path));
  }
  return {
      .device = information.dwVolumeSerialNumber,
      .inode =
          static_cast<std::uint64_t>(information.nFileIndexHigh) << 32 | information.nFileIndexLow,
      .size = static_cast<std::int64_t>(
          static_cast<std::uint64_t>(information.nFileSizeHigh) << 32 | information.nFileSizeLow),
      .modified = instant_of_file_time(file_time_intervals(
          information.ftLastWriteTime.dwHighDateTime, information.ftLastWriteTime.dwLowDateTime)),
      .type = type_of(file, information.dwFileAttributes, path)};
}

DropProbe skipped(std::optional<EntryIdentity> identity, std::string reason) {
  return {.state = DropProbe::State::skipped,
          .identity = identity,
          .skip_reason = std::move(reason),
          .text = {}};
}

DropProbe changing() {
  DropProbe probe;
  probe.state = DropProbe::State::changing;
  return probe;
}

// Reads at most expected + 1 bytes, so a file that grew since it was looked at is noticed.
std::string read_up_to(HANDLE file, std::size_t expected, const std::filesystem::path& path) {
  std::string bytes(expected + 1, '\0');
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    const auto wanted = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - filled, 1 << 30));
    DWORD got = 0;
    if (!ReadFile(file, bytes.data() + filled, wanted, &got, nullptr)) {
      throw_last_error("ReadFile", path_text(path));
    }
    if (got == 0) break;
    filled += got;
  }
  bytes.resize(filled);
  return bytes;
}

}  // namespace

std::optional<EntryIdentity> entry_identity(const std::filesystem::path& path) {
  // Attributes only: such an open is never refused for sharing, so a writer's file is seen.
  const UniqueFd file = open_entry(path, FILE_READ_ATTRIBUTES);
  if (!file) {
    const DWORD error = GetLastError();
    if (is_absent(error)) return std::nullopt;
    throw_windows_error(error, "CreateFileW", path_text(path));
  }
  return identity_of(file.get(), path);
}

DropProbe read_drop(const std::filesystem::path& path) {
  const UniqueFd file = open_entry(path, GENERIC_READ);
  if (!file) {
    const DWORD error = GetLastError();
    if (is_absent(error)) return {};
    // A writer holding the file without sharing it: what it writes is not done yet.
    if (error == ERROR_SHARING_VIOLATION) return changing();
    return skipped(entry_identity(path),
                   fmt::format("cannot open: {}", windows_error_message(error)));
  }
  const EntryIdentity identity = identity_of(file.get(), path);
  if (identity.type != EntryType::regular) {
    return skipped(identity, std::string(entry_type_name(identity.type)));
  }
  const auto too_big = fmt::format("larger than {} bytes", kMaxDropBytes);
  if (static_cast<std::uint64_t>(identity.size) > kMaxDropBytes) return skipped(identity, too_big);

  std::string text = read_up_to(file.get(), static_cast<std::size_t>(identity.size), path);
  // A writer still at work: what was read may be torn, so it is not used, and no
  // identity is kept so that the next look reads it again.
  const EntryIdentity after = identity_of(file.get(), path);
  if (!(after == identity) || text.size() != static_cast<std::size_t>(after.size)) {
    return changing();
  }
  return {.state = DropProbe::State::read,
          .identity = identity,
          .skip_reason = {},
          .text = std::move(text)};
}

}  // namespace vrel
