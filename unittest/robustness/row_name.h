// Table rows that carry a `name`: GoogleTest prints the name instead of the row's bytes in
// failure messages, and names each case after it (RowName).
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace robustness {

template <typename Row>
requires requires(const Row& row) {
  row.name;
}
void PrintTo(const Row& row, std::ostream* out) {
  *out << row.name;
}

struct RowName {
  template <typename Row>
  std::string operator()(const testing::TestParamInfo<Row>& info) const {
    return std::string(info.param.name);
  }
};

}  // namespace robustness
