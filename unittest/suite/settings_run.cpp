#include "settings_run.h"

namespace suite_test {

std::string_view sound_suite() {
  return SOUND_SUITE;
}

std::string_view faulty_product() {
  return FAULTY_VREL;
}

std::string_view built_in_product() {
  return BUILT_IN_PRODUCT;
}

test_support::ChildEnd run_sound_suite(const std::vector<std::string>& arguments,
                                       const std::vector<std::string>& settings,
                                       std::chrono::milliseconds limit) {
  std::vector<std::string> argv{std::string(sound_suite())};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  const auto environment = test_support::environment_with(
      {"VREL_EXE", "FILE_DROP_TIME_SCALE", "FILE_DROP_KEEP_SANDBOX", "FILE_DROP_OUTPUT_DIR",
       "TEST_UNDECLARED_OUTPUTS_DIR", "NO_COLOR", "TMPDIR", "FAULTY_VREL_FAULT",
       "FAULTY_VREL_RECORD"},
      settings);
  return test_support::run_child({.argv = argv, .environment = environment}, limit);
}

}  // namespace suite_test
