// The settings-file editor: the input's first three lines are the section, the key and the
// value, the rest is the file. Setting a key keeps every other line, the file is written with
// CR LF only, and what is written reads back as it was.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "presentation/settings_file.h"

namespace {

std::string_view NextLine(std::string_view& input) {
  size_t lf = input.find('\n');
  std::string_view line = input.substr(0, lf);
  input.remove_prefix(lf == std::string_view::npos ? input.size() : lf + 1);
  return line;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::string section(NextLine(input));
  const std::string key(NextLine(input));
  const std::string value(NextLine(input));
  const std::string path = kestrov::fuzz::ScratchDir() + "/Ticker.ini";
  kestrov::fuzz::WriteWholeFile(path, reinterpret_cast<const uint8_t*>(input.data()),
                                input.size());

  kestrov::SettingsFile file;
  kestrov::SettingsLoad(file, path);
  const std::vector<std::string> before = file.lines;
  KESTROV_FUZZ_REQUIRE(kestrov::SettingsSet(file, section, key, value) == 1);
  const std::vector<std::string> after = file.lines;
  // Only lines were added or one was replaced: every line that was there is still there, but
  // for at most one.
  size_t kept = 0;
  for (const std::string& line : before) {
    if (std::find(after.begin(), after.end(), line) != after.end()) ++kept;
  }
  KESTROV_FUZZ_REQUIRE(kept + 1 >= before.size());
  KESTROV_FUZZ_REQUIRE(after.size() >= before.size());

  KESTROV_FUZZ_REQUIRE(kestrov::SettingsSave(file, path) == 1);
  const std::string written = kestrov::fuzz::ReadWholeFile(path);
  for (size_t lf = written.find('\n'); lf != std::string::npos; lf = written.find('\n', lf + 1)) {
    KESTROV_FUZZ_REQUIRE(lf > 0 && written[lf - 1] == '\r');
  }
  kestrov::SettingsFile again;
  kestrov::SettingsLoad(again, path);
  KESTROV_FUZZ_REQUIRE(again.lines == after);
  return 0;
}
