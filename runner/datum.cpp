#include "runner/datum.h"

#include <fmt/format.h>

#include <cmath>

#include "runner/text_escape.h"

namespace runner {
namespace {

struct JsonWriter {
  std::string operator()(const std::string& text) const { return json_string(text); }
  std::string operator()(std::int64_t number) const { return fmt::format("{}", number); }
  std::string operator()(double number) const {
    return std::isfinite(number) ? fmt::format("{}", number) : "null";
  }
  std::string operator()(bool flag) const { return flag ? "true" : "false"; }
  std::string operator()(const Datum::List& list) const {
    std::string json = "[";
    for (const Datum& item : list) {
      if (json.size() > 1) json += ',';
      json += datum_json(item);
    }
    return json + ']';
  }
  std::string operator()(const Datum::Fields& fields) const {
    std::string json = "{";
    for (const auto& [name, item] : fields) {
      if (json.size() > 1) json += ',';
      json += json_string(name) + ':' + datum_json(item);
    }
    return json + '}';
  }
};

}  // namespace

std::string datum_json(const Datum& value) {
  return std::visit(JsonWriter{}, value.value);
}

}  // namespace runner
