// Windows: the vrel executable. Its arguments arrive as UTF-16 and become UTF-8; its
// standard streams carry bytes as they are, with no "\n" to "\r\n" translation.
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "vrel/application.h"
#include "vrel/wide_text.h"

int wmain(int argc, wchar_t** argv) {
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  std::vector<std::string> texts;
  for (int index = 1; index < argc; ++index) texts.push_back(vrel::narrow(argv[index]));
  const std::vector<std::string_view> arguments(texts.begin(), texts.end());
  return vrel::run_vrel(arguments);
}
