// What the suite's reports state of each run before the first verdict: the product judged
// (its path, and what is there: size and modification time, or nothing) and the time scale
// in effect, as the runner's facts of the run.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "runner/options.h"

namespace suite_settings {

// "PRODUCT (N bytes, modified TIME)", "PRODUCT (missing)", or for something else at PATH
// what it is, e.g. "PRODUCT (a directory)"; the JSON value is {"path","bytes","modified"},
// {"path","missing":true} or {"path","type"}. Never throws for what it finds at PATH.
runner::RunFact product_fact(std::string_view product, const std::filesystem::path& path);

// "time_scale": the scale printed shortest ("1", "0.5").
runner::RunFact time_scale_fact(double scale);

// What a failure's report ends with, to run that scenario again alone: the settings that
// differ from the defaults, the suite's path, --exact ENTRY, each word quoted only where a
// shell would misread it. KEEP_HOME_HINT: FILE_DROP_KEEP_SANDBOX=1 first, the home not
// having been kept.
//   FILE_DROP_KEEP_SANDBOX=1 VREL_EXE=/opt/vrel FILE_DROP_TIME_SCALE=2 /x/suite --exact NAME
struct RerunSettings {
  std::string suite_path{};
  std::string product{};  // VREL_EXE as given; empty: not given
  double time_scale = 1;
  bool keep_home_hint = true;
};
std::string rerun_command(const RerunSettings& settings, std::string_view entry);

// TIME in UTC, ISO 8601 to the second: "2026-12-17T13:48:02Z".
std::string utc_text(std::filesystem::file_time_type time);

}  // namespace suite_settings
