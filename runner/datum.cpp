/*
 * Turns a Datum into JSON text by recursion: append_datum_json visits the held alternative with a
 * JsonWriter, whose list and named-value overloads call append_datum_json again for each element.
 * One string is passed down by reference through the nesting, so no level builds a text of its
 * own.
 */
#include "runner/datum.h"

#include <fmt/format.h>

#include <cmath>

#include "runner/report/text_escape.h"

namespace runner {
namespace {

// Appends each value's JSON to `out`, so that a long text is copied once, onto it.
struct JsonWriter {
  std::string& out;

  void operator()(const std::string& text) const { append_json_string(out, text); }
  void operator()(std::int64_t number) const { out += fmt::format("{}", number); }
  void operator()(double number) const {
    // JSON has no spelling for NaN or infinity; writing them as fmt does would make the document
    // unparsable.
    if (std::isfinite(number)) {
      out += fmt::format("{}", number);
    } else {
      out += "null";
    }
  }
  void operator()(bool flag) const { out += flag ? "true" : "false"; }
  void operator()(const Datum::List& list) const {
    out += '[';
    for (std::size_t i = 0; i < list.size(); ++i) {
      if (i > 0) out += ',';
      append_datum_json(out, list[i]);
    }
    out += ']';
  }
  void operator()(const Datum::Fields& fields) const {
    out += '{';
    for (std::size_t i = 0; i < fields.size(); ++i) {
      // The comma goes before all but the first, so {} stays valid when empty.
      if (i > 0) out += ',';
      append_json_string(out, fields[i].first);
      out += ':';
      append_datum_json(out, fields[i].second);
    }
    out += '}';
  }
};

}  // namespace

std::string datum_json(const Datum& value) {
  std::string json;
  append_datum_json(json, value);
  return json;
}

void append_datum_json(std::string& out, const Datum& value) {
  std::visit(JsonWriter{out}, value.value);
}

}  // namespace runner
