/*
 * Turns what is on disk at the product's path, and the time scale, into facts that carry both a
 * text and data fields, and builds the shell command that runs one scenario again. product_fact
 * examines the path with calls that report failure through an error code, and each outcome, a
 * failed examination included, is put together by the same helper, so the path comes first in text
 * and fields alike. Nothing is remembered between calls.
 */
#include "tests/product_facts.h"

#include <fmt/format.h>

#include <chrono>
#include <cstdint>
#include <system_error>
#include <utility>

#include "fixtures/sandbox_home.h"
#include "fixtures/shell_quote.h"
#include "tests/suite_settings.h"

namespace suite_settings {
namespace {

using runner::Datum;

// What a path that is no regular file holds, in a word or two.
std::string_view kind_of(std::filesystem::file_type type) {
  switch (type) {
    case std::filesystem::file_type::directory:
      return "directory";
    case std::filesystem::file_type::block:
      return "block device";
    case std::filesystem::file_type::character:
      return "character device";
    case std::filesystem::file_type::fifo:
      return "FIFO";
    case std::filesystem::file_type::socket:
      return "socket";
    default:
      return "file of an unknown type";
  }
}

// The path first, then what is there.
runner::RunFact product(std::string_view path, std::string_view detail, Datum::Fields found) {
  Datum::Fields fields{{"path", std::string(path)}};
  for (auto& field : found) fields.push_back(std::move(field));
  return {"product", fmt::format("{} ({})", path, detail), Datum(std::move(fields))};
}

runner::RunFact unreadable(std::string_view path, const std::error_code& error) {
  return product(path, "cannot be examined: " + error.message(), {{"error", error.message()}});
}

// TEXT as it is when a shell reads it back unchanged, else quoted.
std::string shell_word(std::string_view text) {
  // The empty text has to be quoted, or the word would vanish from the command line; a single
  // character outside this list, such as a space, gets the whole text quoted.
  const bool plain = !text.empty() && text.find_first_not_of(
                                          "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                          "0123456789_./:,+@%=-") == std::string_view::npos;
  return plain ? std::string(text) : fixtures::shell_quoted(text);
}

}  // namespace

// The assignments stand before the program, so the shell sets them for that one command. The scale
// is printed in the shortest form that reads back as the same number.
std::string rerun_command(const RerunSettings& settings, std::string_view entry) {
  std::string command;
  if (settings.keep_home_hint) command += fmt::format("{}=1 ", fixtures::kKeepSandboxVariable);
  if (!settings.product.empty()) {
    command += fmt::format("{}={} ", kProductVariable, shell_word(settings.product));
  }
  if (settings.time_scale != 1) {
    command += fmt::format("{}={} ", kTimeScaleVariable, settings.time_scale);
  }
  return command + fmt::format("{} --exact {}", shell_word(settings.suite_path), shell_word(entry));
}

runner::RunFact product_fact(std::string_view text, const std::filesystem::path& path) {
  std::error_code error;
  // A link is followed: what runs is what it names.
  const std::filesystem::file_status status = std::filesystem::status(path, error);
  // Tested before the error, because status may set the error code for a missing path too, and a
  // missing product is a finding of its own.
  if (status.type() == std::filesystem::file_type::not_found) {
    return product(text, "missing", {{"missing", true}});
  }
  if (error) return unreadable(text, error);
  if (status.type() != std::filesystem::file_type::regular) {
    const std::string_view kind = kind_of(status.type());
    return product(text, fmt::format("a {}", kind), {{"type", std::string(kind)}});
  }
  // The file can vanish between these calls, so each error is checked before the result is used.
  const std::uintmax_t bytes = std::filesystem::file_size(path, error);
  if (error) return unreadable(text, error);
  const std::filesystem::file_time_type modified = std::filesystem::last_write_time(path, error);
  if (error) return unreadable(text, error);
  const std::string when = utc_text(modified);
  return product(text, fmt::format("{} bytes, modified {}", bytes, when),
                 {{"bytes", static_cast<std::int64_t>(bytes)}, {"modified", when}});
}

runner::RunFact time_scale_fact(double scale) {
  return {"time_scale", fmt::format("{}", scale), scale};
}

std::string utc_text(std::filesystem::file_time_type time) {
  using namespace std::chrono;
  // Rounding down, not toward zero, keeps times before 1970 right: one second before the epoch
  // falls on day -1 at 23:59:59, giving 1969-12-31T23:59:59Z.
  const sys_seconds seconds = floor<std::chrono::seconds>(file_clock::to_sys(time));
  const sys_days day = floor<days>(seconds);
  const year_month_day date(day);
  const hh_mm_ss clock(seconds - day);
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", static_cast<int>(date.year()),
                     static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                     clock.hours().count(), clock.minutes().count(), clock.seconds().count());
}

}  // namespace suite_settings
