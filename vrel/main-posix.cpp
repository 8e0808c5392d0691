// The vrel executable: hands its arguments to the application.
#include <string_view>
#include <vector>

#include "vrel/application.h"

int main(int argc, char** argv) {
  const std::vector<std::string_view> arguments(argv + 1, argv + argc);
  return vrel::run_vrel(arguments);
}
