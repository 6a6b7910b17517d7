// A Windows test helper: prints how the program's arguments arrive, one line per argument: the C
// runtime's argv entry and what platform::ReadProgramArguments gives, both in hex, and whether
// a character was lost. The first line holds the two counts.
#include <cstdio>
#include <string>

#include "platform/command_line.h"

namespace {

std::string Hex(const std::string& text) {
  std::string hex = "x";  // never empty
  char digits[3];
  for (unsigned char c : text) {
    std::snprintf(digits, sizeof digits, "%02x", c);
    hex += digits;
  }
  return hex;
}

}  // namespace

int main(int argc, char** argv) {
  kestrov::platform::ProgramArguments arguments =
      kestrov::platform::ReadProgramArguments(argc, argv);
  std::printf("%d %zu\n", argc, arguments.values.size());
  for (size_t i = 0; i < arguments.values.size(); ++i) {
    std::string runtime = i < static_cast<size_t>(argc) ? argv[i] : "";
    std::printf("%s %s %d\n", Hex(runtime).c_str(), Hex(arguments.values[i]).c_str(),
                arguments.lossy[i] ? 1 : 0);
  }
  return 0;
}
