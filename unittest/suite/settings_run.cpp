/*
 * Starts the sound suite as a child process whose settings come from the test and not from the
 * shell that started the tests. The paths of the executables come from macros, and run_sound_suite
 * passes its settings through suite_environment.
 */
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
  return test_support::run_child({.argv = argv, .environment = suite_environment(settings)}, limit);
}

std::vector<std::string> suite_environment(const std::vector<std::string>& settings) {
  // The settings are added after these names are dropped, so a test can still set one of them:
  // TMPDIR is removed here, yet a test's own TMPDIR=... reaches the child.
  return test_support::environment_with(
      {"VREL_EXE", "FILE_DROP_TIME_SCALE", "FILE_DROP_KEEP_SANDBOX", "FILE_DROP_OUTPUT_DIR",
       "TEST_UNDECLARED_OUTPUTS_DIR", "NO_COLOR", "TMPDIR", "FAULTY_VREL_FAULT",
       "FAULTY_VREL_RECORD", "FILE_DROP_PRODUCT_WRAPPER", "FILE_DROP_PRODUCT_REPORTS",
       "FILE_DROP_LEAKS", "FILE_DROP_COVERAGE_DIR", "COVERAGE_DIR", "LLVM_PROFILE_FILE",
       "GCOV_PREFIX"},
      settings);
}

}  // namespace suite_test
