// Drop files: what an agent leaves in its work directory's .claude, and reading one safely.
#pragma once

#include <sys/types.h>

#include <array>
#include <cstddef>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vrel {

enum class DropKind { commune, signoff };

// Every kind, in the order drops are handled and shown: commune first.
inline constexpr std::array kDropKinds{DropKind::commune, DropKind::signoff};

// The largest drop that is read; a bigger one is skipped.
inline constexpr std::size_t kMaxDropBytes = std::size_t{1024} * 1024;

std::string_view kind_name(DropKind kind);  // "commune", "signoff"

// WORK/.claude/AGENT-KIND.md
std::filesystem::path drop_path(const std::filesystem::path& work_directory,
                                std::string_view agent_id, DropKind kind);

// What tells one version of a directory entry from another: a rewrite, a replacement
// or a touch changes at least one field.
struct EntryIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{};
  mode_t type = 0;  // S_IFMT bits
  bool operator==(const EntryIdentity& other) const;
};

// What is under a drop name at one moment.
struct DropProbe {
  enum class State {
    absent,    // nothing there
    skipped,   // something vrel does not read: see skip_reason
    changing,  // a regular file that changed while it was read; look again later
    read,      // a regular file, read whole: see text
  };
  State state = State::absent;
  std::optional<EntryIdentity> identity;  // the entry seen (none when absent or changing)
  std::string skip_reason;                // skipped: why, for a warning
  std::string text;                       // read: the raw bytes
};

// The identity of what is at path now, without following a link or reading anything;
// none when nothing is there. Throws std::system_error for other lstat failures.
std::optional<EntryIdentity> entry_identity(const std::filesystem::path& path);

// Reads the drop at path if it is a regular file of at most kMaxDropBytes. Opened
// without following links and without blocking, so a link or a FIFO is reported, not
// followed or waited on.
DropProbe read_drop(const std::filesystem::path& path);

}  // namespace vrel
