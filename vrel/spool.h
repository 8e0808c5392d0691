// A psyche's event spool: an SQLite database that several listeners may append to at once.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string_view>

struct sqlite3;

namespace vrel {

// DATA/vrelery/PSYCHE/spool.db
std::filesystem::path spool_path(const std::filesystem::path& data_home, std::string_view psyche);

class Spool {
 public:
  // Opens the spool at path, creating it and its directories (mode 0700, the file 0600)
  // when missing: WAL journal, a busy timeout, and the messages table. Throws
  // std::runtime_error naming path.
  static Spool open(const std::filesystem::path& path);

  // Appends one undelivered message in its own immediate transaction and returns its id.
  std::int64_t record(std::string_view body);

  const std::filesystem::path& path() const noexcept { return path_; }

 private:
  struct Close {
    void operator()(sqlite3* database) const noexcept;
  };
  Spool(std::filesystem::path path, std::unique_ptr<sqlite3, Close> database);

  std::filesystem::path path_;
  std::unique_ptr<sqlite3, Close> database_;
};

}  // namespace vrel
