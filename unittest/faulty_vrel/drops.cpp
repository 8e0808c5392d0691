/*
 * Finds an agent's drop files and, at the end of a run, settles them. Finding reads each file
 * whole along with its modification time, so a run renders from that snapshot. Settling needs only
 * the resulting list and acts on the paths in it.
 */
#include "drops.h"

#include <sys/stat.h>

#include <array>
#include <cerrno>

#include "os.h"

namespace faulty_vrel {

std::string_view kind_name(Kind kind) {
  return kind == Kind::commune ? "commune" : "signoff";
}

std::string_view kind_title(Kind kind) {
  return kind == Kind::commune ? "Commune" : "Signoff";
}

std::vector<Drop> find_drops(const std::filesystem::path& work, std::string_view agent) {
  std::vector<Drop> drops;
  for (const auto kind : std::array{Kind::commune, Kind::signoff}) {
    auto path =
        work / ".claude" / (std::string(agent) + "-" + std::string(kind_name(kind)) + ".md");
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
      // A missing drop is a normal case and is skipped; another stat failure throws, so an
      // unreadable state is not taken for absence.
      if (errno == ENOENT) continue;
      throw_errno("stat");
    }
    auto body = read_file(path);
    drops.push_back(
        {kind, std::move(path), std::move(body), status.st_mtim, utc_text(status.st_mtim)});
  }
  return drops;
}

void settle_drops(const std::vector<Drop>& drops, DropFate fate) {
  for (const auto& drop : drops) {
    const bool removed = fate == DropFate::all_removed ||
                         (fate == DropFate::signoff_removed && drop.kind == Kind::signoff);
    if (removed) std::filesystem::remove(drop.path);
    if (fate == DropFate::rewritten) write_file(drop.path, "consumed by faulty_vrel\n");
  }
}

}  // namespace faulty_vrel
