#include "process/environment_block.h"

#include <windows.h>

#include <memory>
#include <string_view>
#include <vector>

#include "base/wide_text.h"
#include "base/windows_error.h"
#include "process/environment.h"

namespace process {
namespace {

struct EnvironmentStringsFree {
  void operator()(wchar_t* strings) const noexcept { FreeEnvironmentStringsW(strings); }
};

// This process's environment entries, in the system's order, as UTF-8.
std::vector<std::string> inherited_environment() {
  const std::unique_ptr<wchar_t, EnvironmentStringsFree> strings(GetEnvironmentStringsW());
  if (!strings) base::throw_last_error("GetEnvironmentStringsW");
  std::vector<std::string> entries;
  for (const wchar_t* entry = strings.get(); *entry != L'\0';) {
    const std::wstring_view text(entry);
    entries.push_back(base::narrow(text));
    entry += text.size() + 1;
  }
  return entries;
}

// The system's own order of names: ordinal, every letter upper-cased, as it sorts and
// looks up a block.
int compare_names_by_system(std::string_view left, std::string_view right) {
  const std::wstring l = base::widen(left);
  const std::wstring r = base::widen(right);
  const int order = CompareStringOrdinal(l.data(), static_cast<int>(l.size()), r.data(),
                                         static_cast<int>(r.size()), TRUE);
  // 0 only for a bad argument, which these are not; the portable order then still decides.
  if (order == 0) return compare_names_ignoring_ascii_case(left, right);
  return order - CSTR_EQUAL;
}

}  // namespace

std::wstring environment_block(std::span<const EnvironmentVariable> overrides) {
  std::wstring block;
  for (const std::string& entry :
       merge_windows_environment(inherited_environment(), overrides, compare_names_by_system)) {
    block += base::widen(entry);
    block += L'\0';
  }
  if (block.empty()) block += L'\0';  // an empty block is still two NULs
  block += L'\0';
  return block;
}

}  // namespace process
