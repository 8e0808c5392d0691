// recording_wrapper RECORD PROGRAM ARGUMENT...: a product wrapper for the suite's tests. It
// writes to RECORD what it was given and then executes PROGRAM with the ARGUMENTs and its own
// environment, as valgrind or rr would run the product. RECORD holds NUL-terminated records:
// "arg=" each of PROGRAM and the ARGUMENTs, "env=NAME=VALUE" each variable, and
// "settings=" the sandbox's .claude/settings.json under HOME. It does not trace, time or
// change anything, and runs nothing but PROGRAM (POSIX only).
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "wrapper_record.h"

extern char** environ;

namespace {

std::string settings_file() {
  const char* home = std::getenv("HOME");
  if (home == nullptr) return "(no HOME)";
  std::FILE* file = std::fopen((std::string(home) + "/.claude/settings.json").c_str(), "rb");
  if (file == nullptr) return "(no settings file)";
  std::string text;
  char buffer[4096];
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;) {
    text.append(buffer, got);
  }
  std::fclose(file);
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fputs("usage: recording_wrapper RECORD PROGRAM [ARGUMENT...]\n", stderr);
    return 2;
  }
  std::string record;
  for (int index = 2; index < argc; ++index) wrapper_record::append(record, "arg", argv[index]);
  for (char** entry = environ; *entry != nullptr; ++entry)
    wrapper_record::append(record, "env", *entry);
  wrapper_record::append(record, "settings", settings_file());
  std::FILE* out = std::fopen(argv[1], "wb");
  if (out == nullptr || std::fwrite(record.data(), 1, record.size(), out) != record.size() ||
      std::fclose(out) != 0) {
    std::perror("recording_wrapper: cannot write the record");
    return 126;
  }
  ::execv(argv[2], argv + 2);
  std::fprintf(stderr, "recording_wrapper: cannot execute %s: %s\n", argv[2], std::strerror(errno));
  return 127;
}
