// Expected texts with the values of one run filled in.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace suite_test {

using TemplateValues = std::map<std::string, std::string, std::less<>>;

// TEXT with every ${KEY} replaced by VALUES[KEY]. Throws std::out_of_range naming a key
// that has no value, std::invalid_argument for an unclosed ${.
std::string fill_template(std::string_view text, const TemplateValues& values);

}  // namespace suite_test
