// Windows: the extended path form.
#include "vrel/long_path.h"

#include <string_view>

namespace vrel {
namespace {

constexpr std::wstring_view kPrefix = L"\\\\?\\";
constexpr std::wstring_view kUncPrefix = L"\\\\?\\UNC\\";

bool is_separator(std::wstring_view text, std::size_t index) {
  return index < text.size() && (text[index] == L'\\' || text[index] == L'/');
}

}  // namespace

std::wstring long_path(const std::filesystem::path& path) {
  const std::wstring& given = path.native();
  // Already extended (or a device path, \\.\): the caller means it as it is.
  if (given.starts_with(kPrefix) || given.starts_with(L"\\\\.\\")) return given;
  // \\server\share\...: normalized after its two separators, which not every standard
  // library takes for a root name.
  if (is_separator(given, 0) && is_separator(given, 1)) {
    const std::filesystem::path rest(given.substr(2));
    return std::wstring(kUncPrefix) + rest.lexically_normal().make_preferred().native();
  }
  std::filesystem::path full = path;
  if (!full.has_root_name() || !full.has_root_directory()) {
    full = std::filesystem::current_path() / full;
  }
  return std::wstring(kPrefix) + full.lexically_normal().make_preferred().native();
}

}  // namespace vrel
