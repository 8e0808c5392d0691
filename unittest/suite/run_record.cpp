/*
 * Reads key=value lines, counting each agent line as the start of a run and keeping values from
 * the first run alone.
 */
#include "run_record.h"

#include <fstream>

namespace suite_test {

RunRecord read_run_record(const std::filesystem::path& file) {
  RunRecord record;
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    const auto equals = line.find('=');
    if (equals == std::string::npos) continue;
    const auto key = line.substr(0, equals);
    if (key == "agent") ++record.runs;
    // Lines before the first agent line are dropped, as runs is still 0; a repeated key keeps its
    // first value.
    if (record.runs == 1) record.values.emplace(key, line.substr(equals + 1));
  }
  return record;
}

}  // namespace suite_test
