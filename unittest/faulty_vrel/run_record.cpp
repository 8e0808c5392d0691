/*
 * Collects facts about the run as key=value lines in one string, then appends it to the record
 * file in a single write_file call. Because the text is complete before the file is opened, an
 * exception while collecting adds nothing to the record.
 */
#include "run_record.h"

#include <fmt/core.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "os.h"

namespace faulty_vrel {
namespace {

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? "<unset>" : value;
}

// The names directly inside DIRECTORY, sorted and joined by spaces; "<unlistable>" when it
// cannot be listed.
std::string entries_of(const std::filesystem::path& directory) {
  std::error_code error;
  std::vector<std::string> names;
  // A directory that cannot be opened gives the end iterator and sets error, so the loop is
  // skipped. A failed increment ends it too, and the names found so far are discarded.
  for (std::filesystem::directory_iterator it(directory, error), end; !error && it != end;
       it.increment(error)) {
    names.push_back(it->path().filename().string());
  }
  if (error) return "<unlistable>";
  std::sort(names.begin(), names.end());
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : " ") + name;
  return text;
}

}  // namespace

void record_run(std::span<const char* const> arguments, const RunContext& run,
                bool data_home_existed) {
  const char* record = std::getenv("FAULTY_VREL_RECORD");
  if (record == nullptr || *record == '\0') return;

  std::string args;
  for (const auto* argument : arguments.subspan(1)) {
    if (!args.empty()) args += ' ';
    args += argument;
  }
  std::string text;
  const auto line = [&text](std::string_view key, std::string_view value) {
    text += fmt::format("{}={}\n", key, value);
  };
  line("agent", run.agent);
  // Joining by spaces loses the boundaries: one argument "a b" and two arguments a and b both give
  // args=a b, but argc is 1 or 2.
  line("argc", std::to_string(arguments.size() - 1));
  line("args", args);
  line("home", environment("HOME"));
  line("userprofile", environment("USERPROFILE"));
  line("gav_home", environment("GAV_HOME"));
  line("trampoline_guard", environment("GAV_TRAMPOLINE_GUARD"));
  line("gav_home_existed", data_home_existed ? "yes" : "no");
  line("home_entries", entries_of(environment("HOME")));
  line("claude_entries", entries_of(std::filesystem::path(environment("HOME")) / ".claude"));
  line("cwd", std::filesystem::current_path().string());
  // This may wait up to a second, and takes one byte of the input if there is any.
  line("stdin", standard_input_state());
  for (const auto& drop : run.drops) {
    line(fmt::format("{}_mtime", kind_name(drop.kind)), drop.modified_text);
  }
  write_file(record, text, /*append=*/true);
}

}  // namespace faulty_vrel
