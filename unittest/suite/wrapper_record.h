// The record a recording wrapper writes of what it was given (recording_wrapper.cpp on POSIX,
// windows/recording_wrapper.cpp on Windows), and the tests' reading of it: NUL-terminated
// UTF-8 records, "arg=" each word of the command after the record's path, "env=NAME=VALUE"
// each variable, and "settings=" the sandbox's settings file. Header-only, so that the
// wrappers need no library.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace wrapper_record {

// Appends one record of KIND with TEXT to RECORD.
inline void append(std::string& record, std::string_view kind, std::string_view text) {
  record.append(kind);
  record += '=';
  record.append(text);
  record += '\0';
}

// What the wrapper was given: the command after it, its environment by name, and the
// sandbox's settings file.
struct Recorded {
  std::vector<std::string> command;
  std::map<std::string, std::string> environment;
  std::string settings;
};

// BYTES as a wrapper wrote them. A variable with an empty name (Windows's hidden "=C:=C:\..."
// entries) is left out.
inline Recorded parse(std::string_view bytes) {
  Recorded recorded;
  for (std::size_t at = 0; at < bytes.size();) {
    std::size_t end = bytes.find('\0', at);
    if (end == std::string_view::npos) end = bytes.size();
    const std::string_view record = bytes.substr(at, end - at);
    at = end + 1;
    const std::size_t equals = record.find('=');
    if (equals == std::string_view::npos) continue;
    const std::string_view kind = record.substr(0, equals);
    const std::string_view text = record.substr(equals + 1);
    if (kind == "arg") recorded.command.emplace_back(text);
    const std::size_t name_end = text.find('=');
    if (kind == "env" && name_end != 0 && name_end != std::string_view::npos) {
      recorded.environment[std::string(text.substr(0, name_end))] = text.substr(name_end + 1);
    }
    if (kind == "settings") recorded.settings = text;
  }
  return recorded;
}

}  // namespace wrapper_record
