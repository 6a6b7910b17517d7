// The time-zone file: the input's first line (without its LF) is the terminal's name, the rest
// is the file "termTimeZone.txt".
#include <unistd.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "base/run_context.h"
#include "fuzz_support.h"
#include "ops/operations.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The file is looked for in the working directory.
  if (::chdir(kestrov::fuzz::ScratchDir().c_str()) != 0) return 0;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  size_t lf = input.find('\n');
  kestrov::RunContext ctx;
  ctx.terminalName = std::string(input.substr(0, lf));
  const std::string_view file = lf == std::string_view::npos ? "" : input.substr(lf + 1);
  kestrov::fuzz::WriteWholeFile("termTimeZone.txt", reinterpret_cast<const uint8_t*>(file.data()),
                                file.size());
  int offset = kestrov::TerminalTimeZoneOffset(ctx);
  KESTROV_FUZZ_REQUIRE(offset == -1 || (offset >= -720 && offset <= 840));

  std::string trimmed = ctx.terminalName;
  kestrov::TrimBlanks(trimmed);
  KESTROV_FUZZ_REQUIRE(trimmed.empty() || (trimmed.front() != ' ' && trimmed.front() != '\t' &&
                                           trimmed.back() != ' ' && trimmed.back() != '\t'));
  KESTROV_FUZZ_REQUIRE(ctx.terminalName.find(trimmed) != std::string::npos);
  int zone = kestrov::ZoneOffset(trimmed);
  KESTROV_FUZZ_REQUIRE(zone == -1 || (zone >= -720 && zone <= 840));
  return 0;
}
