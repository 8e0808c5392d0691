/*
 * Copies the text piece by piece from left to right and consumes each part once, so a value that
 * itself contains ${ goes in unchanged and is not expanded again.
 */
#include "message_template.h"

#include <stdexcept>

namespace suite_test {

std::string fill_template(std::string_view text, const TemplateValues& values) {
  std::string filled;
  for (;;) {
    const auto open = text.find("${");
    filled += text.substr(0, open);
    // With no mark left, open is npos and the substr above has already copied the whole rest.
    if (open == std::string_view::npos) return filled;
    const auto close = text.find('}', open);
    if (close == std::string_view::npos) throw std::invalid_argument("unclosed ${ in template");
    const auto key = text.substr(open + 2, close - open - 2);
    const auto value = values.find(key);
    if (value == values.end()) {
      throw std::out_of_range("no value for ${" + std::string(key) + "}");
    }
    filled += value->second;
    text.remove_prefix(close + 1);
  }
}

}  // namespace suite_test
