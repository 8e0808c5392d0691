// Gathering the pending drops and publishing the document.
#include "vrel/psyche_download.h"

#include <fmt/format.h>

#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include "vrel/atomic_write.h"
#include "vrel/context_document.h"
#include "vrel/directories.h"
#include "vrel/path_text.h"
#include "vrel/unique_fd.h"

namespace vrel {
namespace {

// Gathers an agent's drops, turns them into one context document, saves it under the data home and
// then writes the same text to standard output. A skipped drop costs only a warning on the log,
// and the document is built from the rest. A failed save throws, so standard output gets no
// document that was not stored.
constexpr int kReadAttempts = 5;  // for a drop that is being written while read

DropProbe read_settled_drop(const std::filesystem::path& path) {
  DropProbe probe = read_drop(path);
  // Counting starts at 1 because the first read is already done: at most five reads with four
  // pauses of 2 ms between them.
  for (int attempt = 1; attempt < kReadAttempts && probe.state == DropProbe::State::changing;
       ++attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    probe = read_drop(path);
  }
  // Callers never see the changing state; as skipped, the drop gets a warning instead of vanishing
  // silently.
  if (probe.state == DropProbe::State::changing) {
    probe.state = DropProbe::State::skipped;
    probe.skip_reason = "still being written";
  }
  return probe;
}

std::vector<PendingDrop> pending_drops(std::string_view agent_id,
                                       const std::filesystem::path& work_directory,
                                       std::FILE* log) {
  std::vector<PendingDrop> drops;
  for (const DropKind kind : kDropKinds) {
    const auto path = drop_path(work_directory, agent_id, kind);
    DropProbe probe = read_settled_drop(path);
    if (probe.state == DropProbe::State::skipped) {
      fmt::print(log, "vrel: warning: skipping drop {}: {}\n", path_text(path), probe.skip_reason);
    } else if (probe.state == DropProbe::State::read) {
      // A probe in state read carries its identity, so the dereference holds. An absent drop
      // matches neither branch and passes without a message.
      drops.push_back(
          {.kind = kind, .modified = probe.identity->modified, .raw_text = std::move(probe.text)});
    }
  }
  return drops;
}

void save(const std::filesystem::path& target, std::string_view document) {
  try {
    make_private_directories(target.parent_path());
    write_file_atomically(target, document);
  } catch (const std::system_error& error) {
    // The new message names the target, which the caught error need not do; exceptions of other
    // types pass through unchanged.
    throw std::runtime_error(
        fmt::format("cannot save the context document {}: {}", path_text(target), error.what()));
  }
}

}  // namespace

std::filesystem::path live_context_path(const std::filesystem::path& data_home,
                                        std::string_view agent_id) {
  return data_home / "psyches" / "tracked" / "agents" / std::filesystem::path(agent_id) /
         "live_context.md";
}

int run_psyche_download(std::string_view agent_id, const std::filesystem::path& data_home,
                        const std::filesystem::path& work_directory, std::FILE* log) {
  const auto drops = pending_drops(agent_id, work_directory, log);
  const std::string document = context_document(agent_id, drops);
  save(live_context_path(data_home, agent_id), document);
  write_standard_output(document);
  return 0;
}

}  // namespace vrel
