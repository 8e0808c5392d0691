// What faulty_vrel recorded of its runs (FAULTY_VREL_RECORD): key=value lines, a block
// starting with `agent=` per run.
#pragma once

#include <filesystem>
#include <map>
#include <string>

namespace suite_test {

struct RunRecord {
  int runs = 0;                               // how many times the product ran
  std::map<std::string, std::string> values;  // the first run's values
};

// A missing file is a record of no run.
RunRecord read_run_record(const std::filesystem::path& file);

}  // namespace suite_test
