// Writes a psyche's spool: GAV_HOME/vrelery/PSYCHE/spool.db with a table `messages`.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace faulty_vrel {

// A body is NULL, an integer, or text stored byte for byte (valid UTF-8 or not).
using SpoolValue = std::variant<std::monostate, long, std::string>;

struct SpoolRow {
  long id;  // the message order; not the table's rowid
  SpoolValue body;
  std::optional<int> delivered;  // NULL when absent
};

// Creates the file and its directories and inserts ROWS in the order given.
void write_spool(const std::filesystem::path& file, const std::vector<SpoolRow>& rows);

}  // namespace faulty_vrel
