// One test's world for the product: a home H with data home H/.gav, a work directory W
// with the drops under W/.claude, and ways to run vrel there and read what it left.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "unittest/support/child.h"
#include "unittest/support/read_file.h"
#include "unittest/support/scratch_directory.h"

namespace vrel_test {

using test_support::Child;
using test_support::ChildEnd;
using test_support::ChildSetup;
using test_support::describe;
using test_support::run_child;

inline constexpr std::string_view kAgent = "A";
inline constexpr std::string_view kPsyche = "A-psyche";
inline constexpr std::string_view kCommune = "commune";
inline constexpr std::string_view kSignoff = "signoff";
// Long enough for a loaded machine; the product's own limits are far shorter.
inline constexpr std::chrono::milliseconds kRunLimit{15'000};

class Sandbox {
 public:
  Sandbox();  // creates root/home and root/work; root/home/.gav is left to the product

  const std::filesystem::path& root() const noexcept { return root_.path(); }
  const std::filesystem::path& home() const noexcept { return home_; }
  const std::filesystem::path& work() const noexcept { return work_; }
  std::filesystem::path data_home() const { return home_ / ".gav"; }

  // WORK/.claude/AGENT-KIND.md, in the given work directory or the sandbox's.
  std::filesystem::path drop(std::string_view kind) const { return drop_in(work_, kind); }
  static std::filesystem::path drop_in(const std::filesystem::path& work, std::string_view kind);
  std::filesystem::path write_drop(std::string_view kind, std::string_view bytes) const;

  // HOME = USERPROFILE = home, GAV_HOME = home/.gav, GAV_TRAMPOLINE_GUARD=1, and PATH.
  std::vector<std::string> environment() const;
  // vrel with these arguments, in the work directory (or another one).
  ChildSetup vrel(std::vector<std::string> arguments) const;
  ChildSetup vrel_in(const std::filesystem::path& work, std::vector<std::string> arguments) const;
  ChildEnd run(std::vector<std::string> arguments) const;

  // DATA/psyches/tracked/agents/AGENT/live_context.md
  std::filesystem::path live_context() const;

 private:
  test_support::ScratchDirectory root_;
  std::filesystem::path home_;
  std::filesystem::path work_;
};

std::string vrel_path();

void write_file(const std::filesystem::path& path, std::string_view bytes);
using test_support::read_file;
// Sets a file's modification time (and access time) without following a link.
void set_mtime(const std::filesystem::path& path, std::chrono::system_clock::time_point when);
std::chrono::system_clock::time_point mtime_of(const std::filesystem::path& path);

// Strict UTF-8 check by glibc's converter, independent of the product's decoder.
bool is_valid_utf8(std::string_view bytes);

// Names of every entry (hidden ones too) of a directory, sorted.
std::vector<std::string> entries_of(const std::filesystem::path& directory);

struct SpoolRow {
  std::int64_t id = 0;
  std::string body;
  std::int64_t delivered = -1;
  std::string recorded_at;
};

// Every row of DATA/vrelery/PSYCHE/spool.db's messages table by id, read through SQLite;
// no rows when there is no spool. Throws std::runtime_error on an SQLite error.
std::vector<SpoolRow> read_spool(const std::filesystem::path& data_home,
                                 std::string_view psyche = kPsyche);
std::filesystem::path spool_file(const std::filesystem::path& data_home,
                                 std::string_view psyche = kPsyche);
std::string spool_journal_mode(const std::filesystem::path& data_home);

// Whether body is a file-drop event of that kind (holds type="file_drop" and kind="KIND").
bool is_drop_event(std::string_view body, std::string_view kind);

// Occurrences of needle in text.
std::size_t count_of(std::string_view text, std::string_view needle);

}  // namespace vrel_test
