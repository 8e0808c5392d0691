/*
 * Finds the file to give CreateProcess: a name holding a slash, backslash or colon is tested as it
 * stands, any other under the PATH entries in order, and either way the exact name is tried before
 * the one with ".exe".
 */
#include "process/program_search.h"

#include <system_error>

#include "base/path_text.h"

namespace process {
namespace {

// CreateProcess runs an executable image; whether it may is not known before it tries.
std::optional<std::filesystem::path> runnable(const std::filesystem::path& candidate) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(candidate, error)) return std::nullopt;
  std::filesystem::path absolute = std::filesystem::absolute(candidate, error);
  if (error) return std::nullopt;
  return absolute;
}

// CANDIDATE as named, else with ".exe" added, as CreateProcess adds it.
std::optional<std::filesystem::path> runnable_image(std::filesystem::path candidate) {
  if (auto found = runnable(candidate)) return found;
  // Appended to the whole name, not put in place of an extension: "tool.1" becomes "tool.1.exe".
  candidate += ".exe";
  return runnable(candidate);
}

}  // namespace

SplitWords split_command_words(std::string_view text) {
  return windows_words(text);
}

std::optional<std::filesystem::path> find_program(std::string_view name,
                                                  const std::optional<std::string>& path_variable) {
  if (name.empty()) return std::nullopt;
  if (name.find_first_of("/\\:") != std::string_view::npos) {
    return runnable_image(base::path_from_text(name));
  }
  if (!path_variable) return std::nullopt;
  std::string_view directories = *path_variable;
  while (true) {
    const std::size_t semicolon = directories.find(';');
    const std::string_view directory = directories.substr(0, semicolon);
    // An empty entry, as in the middle of "C:\a;;C:\b", is skipped: joined to the name it would
    // give a bare relative path and so search the working directory.
    if (!directory.empty()) {
      if (auto found =
              runnable_image(base::path_from_text(directory) / base::path_from_text(name))) {
        return found;
      }
    }
    if (semicolon == std::string_view::npos) return std::nullopt;
    directories.remove_prefix(semicolon + 1);
  }
}

}  // namespace process
