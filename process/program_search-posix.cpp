/*
 * Turns a program's name into an absolute path by testing candidates: a name with a slash is the
 * single candidate, any other is joined to the PATH entries in order until one passes.
 */
#include "process/program_search.h"

#include <unistd.h>

#include <system_error>

#include "base/path_text.h"

namespace process {
namespace {

std::optional<std::filesystem::path> runnable(const std::filesystem::path& candidate) {
  std::error_code error;
  // Tested before access, because a directory usually passes X_OK too.
  if (!std::filesystem::is_regular_file(candidate, error)) return std::nullopt;
  if (::access(candidate.c_str(), X_OK) != 0) return std::nullopt;
  std::filesystem::path absolute = std::filesystem::absolute(candidate, error);
  if (error) return std::nullopt;
  return absolute;
}

}  // namespace

SplitWords split_command_words(std::string_view text) {
  return posix_shell_words(text);
}

std::optional<std::filesystem::path> find_program(std::string_view name,
                                                  const std::optional<std::string>& path_variable) {
  if (name.empty()) return std::nullopt;
  if (name.find('/') != std::string_view::npos) return runnable(base::path_from_text(name));
  if (!path_variable) return std::nullopt;
  std::string_view directories = *path_variable;
  while (true) {
    const std::size_t colon = directories.find(':');
    // With PATH "/usr/bin::/opt" the passes try "/usr/bin", then "." for the empty middle entry,
    // then "/opt"; there colon is npos, so substr takes the whole rest and the loop ends.
    std::string_view directory = directories.substr(0, colon);
    if (directory.empty()) directory = ".";  // an empty entry is the working directory
    if (auto found = runnable(base::path_from_text(directory) / base::path_from_text(name))) {
      return found;
    }
    if (colon == std::string_view::npos) return std::nullopt;
    directories.remove_prefix(colon + 1);
  }
}

}  // namespace process
