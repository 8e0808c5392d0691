/*
 * Prints the pending drops as a Markdown document on standard output and, unless the context place
 * is nowhere, puts live_context.md under the data home in the form asked for. Both texts are built
 * by pending_blocks from the same drops and separator, but each with its own Rendering, so one can
 * be faulty while the other is not. The return value comes from finish, called after both are
 * done.
 */
#include <fmt/core.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>

#include "commands.h"
#include "os.h"

namespace faulty_vrel {
namespace {

// Bytes that are not UTF-8: a cut-off three-byte sequence, then a byte that never occurs.
constexpr std::string_view kIllFormed = "\xe2\x82\xff";

// How long a context file with a sparse tail is: 3 GiB.
constexpr std::uintmax_t kSparseTailSize = std::uintmax_t{3} << 30U;

// Gives the first drop of another kind, or the drop itself when there is none, so a lone drop
// keeps its own body when bodies are swapped. The pointer lives no longer than the arguments.
const Drop* partner(const std::vector<Drop>& drops, const Drop& drop) {
  for (const auto& other : drops) {
    if (other.kind != drop.kind) return &other;
  }
  return &drop;
}

bool has_header(Headers headers, Kind kind) {
  return headers == Headers::both || (headers == Headers::commune_only && kind == Kind::commune);
}

std::string block(const Rendering& rendering, std::string_view separator,
                  const std::vector<Drop>& drops, const Drop& drop) {
  std::string text;
  if (has_header(rendering.headers, drop.kind)) {
    // The ill-formed bytes go with the header, so a block without a header has none.
    if (rendering.invalid_utf8) text += kIllFormed;
    text += fmt::format("## Pending {} (written{}{})\n", kind_title(drop.kind), separator,
                        drop.modified_text);
  }
  const auto& source = rendering.bodies_swapped ? *partner(drops, drop) : drop;
  // The body's own kind is tested, not the header's: with bodies swapped, omitting the commune
  // body leaves the other drop's header bare.
  if (rendering.omitted_body != source.kind) text += source.body + "\n";
  return text;
}

std::string pending_blocks(const Rendering& rendering, std::string_view separator,
                           std::vector<Drop> drops) {
  if (rendering.order == Order::signoff_first) std::reverse(drops.begin(), drops.end());
  std::string text;
  for (const auto& drop : drops) text += block(rendering, separator, drops, drop);
  // The repeat comes after all the blocks: commune, signoff becomes commune, signoff, commune.
  if (rendering.commune_repeated) {
    for (const auto& drop : drops) {
      if (drop.kind == Kind::commune) text += block(rendering, separator, drops, drop);
    }
  }
  return text;
}

std::filesystem::path context_directory(ContextPlace place, const RunContext& run) {
  const auto agents = run.data_home / "psyches" / "tracked" / "agents";
  switch (place) {
    case ContextPlace::live_dir:
      return agents / "live";
    case ContextPlace::psyche_dir:
      return agents / (run.agent + "-psyche");
    default:
      return agents / run.agent;
  }
}

void write_context(const Behaviour& behaviour, const std::filesystem::path& path,
                   const std::string& document) {
  switch (behaviour.context_form) {
    case ContextForm::fifo:
      make_fifo(path);
      return;
    case ContextForm::link_to_dev_zero:
      std::filesystem::remove(path);
      std::filesystem::create_symlink("/dev/zero", path);
      return;
    case ContextForm::sparse_tail:
      // The order matters: extend_file needs an existing file, and write_file truncates, which
      // would drop the tail if it came second.
      write_file(path, document);
      extend_file(path, kSparseTailSize);
      return;
    case ContextForm::document:
      write_file(path, document);
  }
}

}  // namespace

int run_psyche_download(const Behaviour& behaviour, const RunContext& run) {
  write_to(Stream::out,
           "# psych\xc3\xa9 download\n" +
               pending_blocks(behaviour.stdout_rendering, behaviour.header_separator, run.drops));
  if (behaviour.context_place != ContextPlace::nowhere) {
    const auto directory = context_directory(behaviour.context_place, run);
    std::filesystem::create_directories(directory);
    write_context(
        behaviour, directory / "live_context.md",
        "# Live context (psych\xc3\xa9)\n\n" +
            pending_blocks(behaviour.context_rendering, behaviour.header_separator, run.drops));
  }
  return finish(behaviour, run);
}

}  // namespace faulty_vrel
