// Names and prints each row of a parameterised table by its `name`, or else its
// `description`, so a failure says which row it was (and never prints the row's bytes).
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>
#include <string_view>

namespace test_support {

template <typename Row>
concept NamedRow = requires(const Row& row) {
  row.name;
};
template <typename Row>
concept DescribedRow = requires(const Row& row) {
  row.description;
};

template <typename Row>
requires NamedRow<Row> || DescribedRow<Row> std::string_view row_label(const Row& row) {
  if constexpr (NamedRow<Row>) {
    return row.name;
  } else {
    return row.description;
  }
}

// A case's name: the row's label with each character GoogleTest refuses in a name made '_'.
struct CaseName {
  template <typename Row>
  std::string operator()(const testing::TestParamInfo<Row>& info) const {
    std::string name;
    for (const char c : row_label(info.param)) {
      name += std::isalnum(static_cast<unsigned char>(c)) != 0 ? c : '_';
    }
    return name;
  }
};

// Found by argument lookup where a test file brings it into its rows' namespace
// (using test_support::PrintTo).
template <typename Row>
requires NamedRow<Row> || DescribedRow<Row>
void PrintTo(const Row& row, std::ostream* out) {
  *out << row_label(row);
}

}  // namespace test_support
