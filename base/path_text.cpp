/*
 * Copies UTF-8 bytes between char strings and the char8_t strings that std::filesystem converts to
 * its native form.
 */
#include "base/path_text.h"

namespace base {

std::string path_text(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return {text.begin(), text.end()};
}

std::filesystem::path path_from_text(std::string_view utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

}  // namespace base
