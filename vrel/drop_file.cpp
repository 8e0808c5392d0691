// Drop names, and what tells entries apart; the reading itself is each platform's own.
#include "vrel/drop_file.h"

#include <fmt/format.h>

namespace vrel {

// Gives entry types their warning words, tells two sightings of an entry apart, and builds the
// path where an agent's drop of one kind lies.
std::string_view entry_type_name(EntryType type) {
  switch (type) {
    case EntryType::directory:
      return "a directory";
    case EntryType::symbolic_link:
      return "a symbolic link";
    case EntryType::reparse_point:
      return "a reparse point";
    case EntryType::fifo:
      return "a FIFO";
    case EntryType::socket:
      return "a socket";
    case EntryType::device:
      return "a device";
    case EntryType::regular:
    case EntryType::other:
      break;
  }
  return "not a regular file";
}

// A rewrite in place that keeps the size can show in the time alone, so seconds and nanoseconds
// both count.
bool EntryIdentity::operator==(const EntryIdentity& other) const {
  return device == other.device && inode == other.inode && size == other.size &&
         modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec &&
         type == other.type;
}

// Whatever is not commune becomes "signoff", so a further kind would share the signoff's path
// until it gets its own case.
std::string_view kind_name(DropKind kind) {
  return kind == DropKind::commune ? "commune" : "signoff";
}

std::filesystem::path drop_path(const std::filesystem::path& work_directory,
                                std::string_view agent_id, DropKind kind) {
  // Agent a1 with signoff under /w gives /w/.claude/a1-signoff.md.
  return work_directory / ".claude" / fmt::format("{}-{}.md", agent_id, kind_name(kind));
}

}  // namespace vrel
