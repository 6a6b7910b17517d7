// The argument checks: the input is the command line, its arguments separated by zero bytes.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "base/text.h"
#include "driver/run_driver.h"
#include "fuzz_support.h"

namespace {

// The types whose profile, once accepted, is checked for control characters: 20, 40, 90, 902 to
// 907 and 2 to 7.
bool ProfileGoesToTerminal(int16_t typ) {
  return typ == 20 || typ == 40 || typ == 90 || (typ >= 902 && typ <= 907) ||
         (typ >= 2 && typ <= 7);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  kestrov::fuzz::SilenceStandardOutput();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> args = {"kestrov"};
  std::string current;
  // Splits the input at zero bytes into at most eight arguments after the program name, dropping
  // the rest; for example, "a\0b" gives {"kestrov","a","b"}, and an empty input gives
  // {"kestrov",""}.
  for (size_t i = 0; i < size && args.size() < 9; ++i) {
    if (data[i] == 0) {
      args.push_back(current);
      current.clear();
    } else {
      current += static_cast<char>(data[i]);
    }
  }
  if (args.size() < 9) args.push_back(current);
  std::vector<char*> argv;
  // The pointers point into the strings of args, so args must not change until ReadArguments
  // returns.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  kestrov::RunContext ctx;
  ctx.log = kestrov::CommLog(kestrov::fuzz::ScratchDir() + "/log.txt",
                             kestrov::fuzz::ScratchDir() + "/log.bak");
  // Removing the log first means the checks below see only this input's lines.
  std::remove(ctx.log.path().c_str());
  int result = kestrov::ReadArguments(ctx, static_cast<int>(args.size()), argv.data());
  const int16_t typ = ctx.typ;

  // The log: at most the terminal's line and one abort line, each a line of its own, short.
  std::string log = kestrov::fuzz::ReadWholeFile(ctx.log.path());
  KESTROV_FUZZ_REQUIRE(log.size() <= 2048);
  size_t lines = 0;
  // Every line must end in CRLF and either start with "Terminal: " or contain "--> Abbruch"; text
  // after the last CRLF fails the find check.
  for (size_t pos = 0; pos < log.size();) {
    size_t end = log.find("\r\n", pos);
    KESTROV_FUZZ_REQUIRE(end != std::string::npos);
    std::string line = log.substr(pos, end - pos);
    KESTROV_FUZZ_REQUIRE(!kestrov::HasControlCharacter(line));
    KESTROV_FUZZ_REQUIRE(line.rfind("Terminal: ", 0) == 0 ||
                         line.find("--> Abbruch") != std::string::npos);
    ++lines;
    pos = end + 2;
  }
  KESTROV_FUZZ_REQUIRE(lines <= 2);
  // Only an accepted command line (result 0) goes on to the field checks.
  KESTROV_FUZZ_REQUIRE(result == 0 || result == 1);
  if (result != 0) return 0;

  // Accepted: nothing that reaches a command line can end it, and the limits hold.
  KESTROV_FUZZ_REQUIRE(ctx.user.size() <= 50 && ctx.terminalName.size() <= 255);
  KESTROV_FUZZ_REQUIRE(ctx.sourcePath.size() <= 255 && ctx.schema.size() <= 40);
  if (ProfileGoesToTerminal(typ)) {
    KESTROV_FUZZ_REQUIRE(!kestrov::HasControlCharacter(ctx.profile));
  }
  if (typ >= 1 && typ <= 7) KESTROV_FUZZ_REQUIRE(!kestrov::HasControlCharacter(ctx.sourceFileName));
  if (typ == 20) KESTROV_FUZZ_REQUIRE(ctx.profile == "*NOW" || ctx.profile.size() == 14);
  if (typ == 40) KESTROV_FUZZ_REQUIRE(ctx.profile.size() >= 8);
  // An empty deleteTypText is allowed for type 90; otherwise it must be a single digit from 2 to
  // 7.
  if (typ == 90 && !ctx.deleteTypText.empty()) {
    KESTROV_FUZZ_REQUIRE(ctx.deleteTypText.size() == 1 && ctx.deleteTypText[0] >= '2' &&
                         ctx.deleteTypText[0] <= '7');
  }
  return 0;
}
