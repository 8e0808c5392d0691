// A value a test attaches to its report for programs to read: text, a whole number, a
// number, a flag, a list, or named values in order. The JSON report writes it as JSON.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace runner {

struct Datum {
  using List = std::vector<Datum>;
  using Fields = std::vector<std::pair<std::string, Datum>>;

  Datum(std::string text) : value(std::move(text)) {}  // NOLINT: implicit, for tables
  Datum(const char* text) : value(std::string(text)) {}
  Datum(std::int64_t number) : value(number) {}
  Datum(int number) : value(std::int64_t{number}) {}
  Datum(double number) : value(number) {}
  Datum(bool flag) : value(flag) {}
  Datum(List list) : value(std::move(list)) {}
  Datum(Fields fields) : value(std::move(fields)) {}

  std::variant<std::string, std::int64_t, double, bool, List, Fields> value;
  bool operator==(const Datum&) const = default;
};

// VALUE as JSON: text as a JSON string (bytes that are not UTF-8 replaced), a number that
// is not finite as null, named values as an object in their order.
std::string datum_json(const Datum& value);
// The same, appended to `out`.
void append_datum_json(std::string& out, const Datum& value);

}  // namespace runner
