// Where a report file (the JUnit XML; --junit, XML_OUTPUT_FILE) goes, and how it is written
// there. A regular file, or nothing yet, is replaced whole each time the report changes, by a
// temporary file beside it renamed over it: a reader, or a run that is interrupted or killed,
// never finds it half written, and it keeps the last whole report however the run ends. A
// symbolic link is followed to its final target, which is replaced the same way; the link
// stays. Anything else (a FIFO, a device, a socket, /dev/stdout, /dev/fd/N; on Windows NUL,
// CON, a pipe) is opened when the run starts and written straight through, once, when the
// report is whole: never replaced or removed.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "leftovers/guardian.h"

namespace runner {

// A destination that is not a regular file, opened for writing (report_file-posix.cpp,
// report_file-win32.cpp).
class ThroughStream {
 public:
  virtual ~ThroughStream() = default;
  // Writes every piece, in order; with a BOUND, gives up once that long has passed without
  // the destination taking all of it. Throws std::system_error naming the call that failed
  // (a bound that ran out: std::errc::timed_out).
  virtual void write(std::span<const std::string_view> pieces,
                     std::optional<std::chrono::milliseconds> bound) = 0;
};

// What a report path names: the regular file to replace (a link's final target), or an
// opened stream. Throws std::system_error naming the call that failed.
struct ReportDestination {
  std::filesystem::path file;  // replaced whole; empty for a stream
  std::unique_ptr<ThroughStream> stream;
};
ReportDestination open_report_destination(const std::filesystem::path& path);

class ReportFile {
 public:
  // Opens what `path` (UTF-8) names. A file to replace is left as it is for now, so that a
  // report already there stays until a new one is written whole, but its folder is proved
  // writable by making the temporary there and removing it. Throws std::system_error
  // naming the open that failed and `path`.
  explicit ReportFile(std::string path);

  // Whether each write replaces the file whole (it then holds the last whole report).
  bool replaced() const { return !destination_.stream; }

  // A report so far: replaces the file; a stream waits for the last write.
  void update(std::span<const std::string_view> pieces) const;
  // The report's last write: replaces the file, or writes the stream once, waiting at most
  // BOUND for its reader (none: as long as it takes). Throws ReportWriteError naming the
  // path and the system's reason; a replaced file then holds what it held, and no temporary
  // is left.
  void finish(std::span<const std::string_view> pieces,
              std::optional<std::chrono::milliseconds> bound = std::nullopt) const;

  const std::string& path() const { return path_; }

 private:
  void replace(std::span<const std::string_view> pieces) const;

  std::string path_;  // UTF-8, as given
  ReportDestination destination_;
  std::filesystem::path temporary_path_;  // beside the file: a rename stays in one file system
  leftovers::GuardianRequest temporary_guard_;  // a suite killed mid-write leaves no temporary
};

// Writes PIECES as the whole content of the regular file PATH, created or truncated. Throws
// std::system_error naming the call that failed.
void write_whole_file(const std::filesystem::path& path, std::span<const std::string_view> pieces);

// Renames `from` over `to` as one step, replacing what `to` held. Throws std::system_error
// naming the call that failed.
void replace_file(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace runner
