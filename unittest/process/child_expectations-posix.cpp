// The child-process contract's expectations on Linux: posix_spawn's errors, signals, the
// process group.
#include "unittest/process/child_expectations.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>

#include "process/child.h"
#include "unittest/support/probe.h"

namespace child_expectations {

using namespace std::chrono_literals;

namespace {

SpawnFailureCase failure(const char* name, process::Command command, std::errc error) {
  const std::error_code code = std::make_error_code(error);
  return {name, std::move(command), code, "posix_spawn: " + code.message()};
}

}  // namespace

std::vector<SpawnFailureCase> spawn_failures() {
  return {// exec fails in the child: must still come back as posix_spawn's own result
          failure("missing_program", {"/nonexistent/child_probe", {}, {}, {}},
                  std::errc::no_such_file_or_directory),
          failure("not_executable", {"/etc/passwd", {}, {}, {}}, std::errc::permission_denied),
          failure("directory_as_program", {"/", {}, {}, {}}, std::errc::permission_denied),
          // the chdir file action fails before exec
          failure("missing_working_directory",
                  probe::in_directory(probe::command({}), "/nonexistent/directory"),
                  std::errc::no_such_file_or_directory)};
}

// Appended piece by piece: g++ 12 at -O3 takes `" " + std::to_string(fd)` for an
// overlapping copy and warns (-Wrestrict), wrongly.
std::string held_resources() {
  std::string held = "descriptors";
  for (const int fd : probe::open_descriptors()) {
    held += ' ';
    held += std::to_string(fd);
  }
  held += probe::has_running_child() ? ", a live child" : ", no live child";
  return held;
}

std::vector<EndingCase> platform_endings() {
  return {EndingCase{"exit_255", {"exit", "255"}, {255, std::nullopt}},
          // signalled: no exit code at all, the signal kept
          EndingCase{"sigkill", {"raise", "9"}, {std::nullopt, SIGKILL}},
          EndingCase{"sigsegv", {"raise", "11"}, {std::nullopt, SIGSEGV}},
          EndingCase{"sigterm", {"raise", "15"}, {std::nullopt, SIGTERM}}};
}

const Ending killed{std::nullopt, SIGKILL};
const Ending stopped{std::nullopt, SIGTERM};
const std::chrono::milliseconds short_limit = 500ms;
const Concurrency concurrency{.runs = 20, .threads = 8, .long_limit = 1s};
const std::size_t flood_mebibytes = 64;

std::filesystem::path another_directory() {
  return std::filesystem::canonical(testing::TempDir());
}

bool names_directory(std::string_view reported, const std::filesystem::path& directory) {
  return reported == directory.string();
}

std::vector<BackgroundCase> background_cases() {
  // In the group, the descendant dies with the child and the pipes close at once; out of
  // it (setsid: killing the group misses it), reading stops once the grace is spent.
  return {BackgroundCase{"in_group_child_exits", {"background", "30"}, 5s, false, false, false},
          BackgroundCase{"in_group_child_at_limit",
                         {"background", "30", "sleep-forever"},
                         500ms,
                         true,
                         false,
                         false},
          BackgroundCase{"setsid_child_exits", {"background-setsid", "30"}, 5s, false, true, true},
          BackgroundCase{"setsid_child_at_limit",
                         {"background-setsid", "30", "sleep-forever"},
                         500ms,
                         true,
                         true,
                         true}};
}

}  // namespace child_expectations
