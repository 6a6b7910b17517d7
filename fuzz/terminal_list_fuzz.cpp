// The fleet runner's terminal-list reader: the input's first byte picks the runs' encoding (even:
// bytes, odd: Windows-1252), the rest is the list file. Every name is one trimmed, non-comment
// line; a list without a byte-order mark gives its own bytes back in order; what the report shows
// of a name is always UTF-8; a refusal is given exactly for the names a run would not take.
#include <cstdint>
#include <string>
#include <string_view>

#include "base/run_arguments.h"
#include "fleet/name_encoding.h"
#include "fleet/terminal_list.h"
#include "fuzz_support.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using kestrov::fleet::NameEncoding;
  if (size < 1) return 0;
  const NameEncoding encoding =
      data[0] % 2 == 0 ? NameEncoding::kBytes : NameEncoding::kWindows1252;
  const std::string_view list(reinterpret_cast<const char*>(data) + 1, size - 1);
  const bool marked = list.starts_with("\xEF\xBB\xBF") || list.starts_with("\xFF\xFE") ||
                      list.starts_with("\xFE\xFF");

  size_t at = 0;  // where the next name of an unmarked list may begin
  for (const kestrov::fleet::ListedName& listed : kestrov::fleet::ReadTerminalList(list, encoding)) {
    const std::string& name = listed.name;
    KESTROV_FUZZ_REQUIRE(!name.empty());
    KESTROV_FUZZ_REQUIRE(!IsBlank(name.front()) && !IsBlank(name.back()));
    KESTROV_FUZZ_REQUIRE(name.front() != '#');
    KESTROV_FUZZ_REQUIRE(name.find('\n') == std::string::npos);
    if (!marked) {
      // The list's own bytes, in order, nothing lost.
      KESTROV_FUZZ_REQUIRE(!listed.lostCharacter);
      const size_t found = list.find(name, at);
      KESTROV_FUZZ_REQUIRE(found != std::string_view::npos);
      at = found + name.size();
    } else if (encoding == NameEncoding::kBytes && !listed.lostCharacter &&
               !list.starts_with("\xEF\xBB\xBF")) {
      // Unicode text reaches a run that takes bytes as UTF-8.
      KESTROV_FUZZ_REQUIRE(kestrov::fleet::IsUtf8(name));
    }
    KESTROV_FUZZ_REQUIRE(kestrov::fleet::IsUtf8(kestrov::fleet::NameForReport(name, encoding)));
    const bool refused = !kestrov::fleet::NameRefusal(name).empty();
    KESTROV_FUZZ_REQUIRE(refused == (name.find('\0') != std::string::npos ||
                                     name.size() > kestrov::kMaxTerminalName));
    // Every host of a split list takes the name exactly once.
    int takers = 0;
    for (int index = 0; index < 3; ++index) takers += kestrov::fleet::Shard{index, 3}.Takes(name);
    KESTROV_FUZZ_REQUIRE(takers == 1);
  }
  return 0;
}
