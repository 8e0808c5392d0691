// Drop files: what an agent leaves in its work directory's .claude, and reading one safely.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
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

// What kind of entry is under a name, as far as reading a drop cares.
enum class EntryType {
  regular,
  directory,
  symbolic_link,
  reparse_point,  // Windows: a reparse point other than a symbolic link (a junction, ...)
  fifo,
  socket,
  device,
  other,
};

// Why an entry of that type is not read, for a warning: "a directory", "a FIFO", ...
std::string_view entry_type_name(EntryType type);

// What tells one version of a directory entry from another: a rewrite, a replacement
// or a touch changes at least one field.
struct EntryIdentity {
  std::uint64_t device = 0;  // Windows: the volume's serial number
  std::uint64_t inode = 0;   // Windows: the file's index on its volume
  std::int64_t size = 0;
  timespec modified{};
  EntryType type = EntryType::other;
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
// none when nothing is there. Throws std::system_error for other failures to look.
std::optional<EntryIdentity> entry_identity(const std::filesystem::path& path);

// Reads the drop at path if it is a regular file of at most kMaxDropBytes. Opened
// without following links (reparse points on Windows) and without blocking, so a link or
// a FIFO is reported, not followed or waited on. On Windows a file that a writer holds
// without sharing it for reading counts as changing.
DropProbe read_drop(const std::filesystem::path& path);

}  // namespace vrel
