// The drop files waiting for an agent in its work directory, and what a run does to them
// afterwards.
#pragma once

#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "behaviour.h"

namespace faulty_vrel {

struct Drop {
  Kind kind;
  std::filesystem::path path;
  std::string body;           // the file's whole content
  std::timespec modified;     // its modification time
  std::string modified_text;  // the same as utc_text, as the headers show it
};

std::string_view kind_name(Kind kind);   // "commune", "signoff"
std::string_view kind_title(Kind kind);  // "Commune", "Signoff"

// WORK/.claude/AGENT-commune.md then WORK/.claude/AGENT-signoff.md, those that exist.
std::vector<Drop> find_drops(const std::filesystem::path& work, std::string_view agent);

// Keeps, rewrites or removes the drop files as FATE says.
void settle_drops(const std::vector<Drop>& drops, DropFate fate);

}  // namespace faulty_vrel
