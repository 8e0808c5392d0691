// Windows: UTF-8, vrel's text inside, to and from the UTF-16 of the wide-character API.
#pragma once

#include <string>
#include <string_view>

namespace vrel {

// Ill-formed UTF-8 becomes U+FFFD, as the system converts it.
std::wstring widen(std::string_view utf8);
// An unpaired surrogate becomes U+FFFD.
std::string narrow(std::wstring_view utf16);

}  // namespace vrel
