/*
 * Converts between UTF-8 and UTF-16 with the Win32 functions, each called twice: once without a
 * buffer to learn the length, once to fill a string of that length.
 */
#include "base/wide_text.h"

#include <windows.h>

#include <limits>
#include <stdexcept>

namespace base {
namespace {

int length_of(std::size_t size) {
  // The Win32 functions take lengths as int; a larger size would turn negative or wrap in the
  // cast.
  if (size > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
    throw std::length_error("text too long to convert");
  }
  return static_cast<int>(size);
}

}  // namespace

std::wstring widen(std::string_view utf8) {
  // Win32 treats a zero input length as an error, so empty text is answered here.
  if (utf8.empty()) return {};
  const int length = length_of(utf8.size());
  const int count = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(count), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, wide.data(), count);
  return wide;
}

std::string narrow(std::wstring_view utf16) {
  if (utf16.empty()) return {};
  const int length = length_of(utf16.size());
  const int count =
      WideCharToMultiByte(CP_UTF8, 0, utf16.data(), length, nullptr, 0, nullptr, nullptr);
  // The input length is explicit, so the count includes no terminator and the string has exactly
  // the converted bytes.
  std::string text(static_cast<std::size_t>(count), '\0');
  WideCharToMultiByte(CP_UTF8, 0, utf16.data(), length, text.data(), count, nullptr, nullptr);
  return text;
}

}  // namespace base
