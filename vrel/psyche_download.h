// live psyche-download: an agent's context document, printed and saved.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string_view>

namespace vrel {

// DATA/psyches/tracked/agents/AGENT/live_context.md
std::filesystem::path live_context_path(const std::filesystem::path& data_home,
                                        std::string_view agent_id);

// Builds the context document from the agent's pending drops (left untouched), saves it
// atomically at live_context_path and then writes it to standard output. Warnings go to
// log. Returns the exit status; throws std::runtime_error naming the path it could not
// write.
int run_psyche_download(std::string_view agent_id, const std::filesystem::path& data_home,
                        const std::filesystem::path& work_directory, std::FILE* log);

}  // namespace vrel
