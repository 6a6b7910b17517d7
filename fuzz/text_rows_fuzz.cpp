// The text-row replacements of the welcome board, the news board and the ticker: the input's
// first byte picks the Typ, the second splits the rest into the row text and a pattern for the
// general replacement.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "presentation/package.h"

namespace {

// The plain way: find, copy, go on behind the inserted text.
std::string SlowReplaceAll(std::string_view text, std::string_view pattern,
                           std::string_view replacement) {
  std::string result;
  size_t at = 0;
  for (size_t hit; (hit = text.find(pattern, at)) != std::string_view::npos;
       at = hit + pattern.size()) {
    result.append(text.substr(at, hit - at));
    result.append(replacement);
  }
  result.append(text.substr(at));
  return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const int typ = 5 + data[0] % 3;
  const std::string_view rest(reinterpret_cast<const char*>(data) + 2, size - 2);
  const size_t cut = data[1] % (rest.size() + 1);
  const std::string_view text = rest.substr(0, cut);
  const std::string_view pattern = rest.substr(cut, 4);

  const std::string row = kestrov::ReplaceRowText(typ, text);
  if (typ == 7) {
    KESTROV_FUZZ_REQUIRE(row.find('\r') == std::string::npos);
    // The CR goes last, so "<\r<" leaves a "<<", which is what the terminal is sent.
    if (text.find('\r') == std::string_view::npos)
      KESTROV_FUZZ_REQUIRE(row.find("<<") == std::string::npos);
  } else {
    // Nothing the terminal's page would read as markup or as an escape of its own is left.
    KESTROV_FUZZ_REQUIRE(row.find_first_of("<>&+") == std::string::npos);
  }
  KESTROV_FUZZ_REQUIRE(row.find_first_of("\xB7\xA6\xB9") == std::string::npos);

  std::string content = "x";
  kestrov::AppendTextRow(content, typ, "1", text, "center");
  if (typ == 7) {
    KESTROV_FUZZ_REQUIRE(content == "x\"" + row + "\"");
  } else {
    const std::string end = row + "</FONT></p>";
    KESTROV_FUZZ_REQUIRE(content.rfind("x&Text01=<p align='center'>", 0) == 0);
    KESTROV_FUZZ_REQUIRE(content.size() >= end.size() &&
                         content.compare(content.size() - end.size(), end.size(), end) == 0);
  }

  if (!pattern.empty()) {
    KESTROV_FUZZ_REQUIRE(kestrov::ReplaceAll(text, pattern, pattern) == text);
    KESTROV_FUZZ_REQUIRE(kestrov::ReplaceAll(text, pattern, "#") ==
                         SlowReplaceAll(text, pattern, "#"));
    KESTROV_FUZZ_REQUIRE(kestrov::ReplaceAll(text, pattern, rest) ==
                         SlowReplaceAll(text, pattern, rest));
  }
  return 0;
}
