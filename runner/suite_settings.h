// What a suite tells the runner of itself: its settings, the facts its reports state, where
// it writes, and its hooks around entries.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runner/run_fact.h"

namespace runner {

// A place a run writes outside its report stream, proved before any entry runs
// (writable_place.h).
enum class PlaceKind {
  file,   // appended to or replaced: it exists or is made empty, and can be opened to write
  folder  // written in: it exists or is made with its parents, and takes a new file
};

struct WritablePlace {
  std::string source;  // the option or variable that gave it ("TMPDIR"), or what it is
  std::filesystem::path path;
  PlaceKind kind = PlaceKind::folder;
  bool operator==(const WritablePlace&) const = default;
};
using EntryStartHook =
    std::function<void(std::string_view entry_name, std::optional<std::size_t> round)>;

// One of a suite's own settings, as --help lists it.
struct SuiteSetting {
  std::string name;     // how it is set, e.g. "NAME=VALUE"
  std::string meaning;  // one line: what it does and its default
  bool operator==(const SuiteSetting&) const = default;
};

// What a suite reads for itself besides the runner's options (the runner knows none of
// it): its settings for --help, what is wrong with them, if anything, and the facts its
// reports state.
struct SuiteSettings {
  std::vector<SuiteSetting> listed;
  // A usage error before anything runs; --help still works.
  std::optional<std::string> problem;
  std::vector<RunFact> facts{};  // in the order the reports give them
  // Called after the last entry of a run has finished, before the summary: what the suite
  // says of the run as a whole (report_outside_entry.h). None: nothing.
  std::function<void()> after_last_entry{};
  // An entry running longer is told on a terminal's console report (zero: never).
  std::chrono::milliseconds running_long_after{std::chrono::seconds(5)};
  // Where its entries write (its temporary directory, its folders), proved writable with
  // the runner's own places before any entry runs (writable_place.h).
  std::vector<WritablePlace> writes_to{};
  // The command that runs the entry named again alone: a failure's report ends with it
  // (EntryResult::rerun). None: no such line.
  std::function<std::string(std::string_view entry_name)> rerun_command{};
  // Called on the entry's worker thread, in its scope, right before an entry that runs:
  // ROUND is the run's round when it has several. What it throws fails the entry.
  EntryStartHook at_entry_start{};
};

}  // namespace runner
