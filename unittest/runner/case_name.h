// Names and prints each row of a parameterised table by its `description`, so a failure
// says which row it was.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>
#include <string_view>

namespace runner_test {

struct CaseName {
  template <typename Case>
  std::string operator()(const testing::TestParamInfo<Case>& row) const {
    std::string name;
    for (const char c : std::string_view(row.param.description)) {
      name += std::isalnum(static_cast<unsigned char>(c)) != 0 ? c : '_';
    }
    return name;
  }
};

template <typename Case>
requires requires(const Case& c) {
  c.description;
}
void PrintTo(const Case& row, std::ostream* os) {
  *os << row.description;
}

}  // namespace runner_test
