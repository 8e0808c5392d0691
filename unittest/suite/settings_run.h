// Runs the suite built against the reference product with some of its settings in its
// environment (VREL_EXE, FILE_DROP_TIME_SCALE, ...), for the tests of those settings; the
// faulty product is the one VREL_EXE names in them.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "unittest/support/child.h"

namespace suite_test {

// The suite built against the reference product, and faulty_vrel.
std::string_view sound_suite();
std::string_view faulty_product();
// The product the sound suite was built against.
std::string_view built_in_product();

// What run_sound_suite gives the suite as its whole environment: this process's without any
// of the variables that change what the suite or faulty_vrel do, then SETTINGS (NAME=VALUE).
std::vector<std::string> suite_environment(const std::vector<std::string>& settings);

// The sound suite with ARGUMENTS; its environment is this process's without any of the
// variables that change what the suite or faulty_vrel do, then SETTINGS (NAME=VALUE).
test_support::ChildEnd run_sound_suite(const std::vector<std::string>& arguments,
                                       const std::vector<std::string>& settings,
                                       std::chrono::milliseconds limit);

// A table row's test name: its `name` field.
template <typename Case>
std::string by_name(const testing::TestParamInfo<Case>& row) {
  return std::string(row.param.name);
}

}  // namespace suite_test
