// The fleet's terminals: the list as given, and the share of it one host takes when several
// hosts split the same list.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fleet/name_encoding.h"

namespace kestrov::fleet {

struct ListedName {
  std::string name;            // in the runs' encoding
  bool lostCharacter = false;  // a character of it has no byte there ('?' stands in its place)
};

// The terminal names of a list (the file's bytes), one per line, in order: blanks around a name
// and a CR before the line end are dropped; blank lines and lines whose first non-blank
// character is '#' are skipped. A name listed twice is kept twice. A list that begins with a
// byte-order mark is UTF-8, UTF-16LE or UTF-16BE text, each name converted to `encoding`
// (an ill-formed sequence is a lost character); any other list is the runs' bytes as they are.
std::vector<ListedName> ReadTerminalList(std::string_view bytes,
                                         NameEncoding encoding = kRunNameEncoding);

// Why a run would not take the name (empty when it would): a zero byte inside, which would end
// the name on the run's command line, or more than the run accepts.
std::string NameRefusal(std::string_view name);

// The name as the runs compare it (upper-cased, as the terminal's lock file is named).
std::string TerminalKey(std::string_view name);

// FNV-1a (32 bits) of the upper-cased name: the same on every host and build.
std::uint32_t TerminalHash(std::string_view name);

// One host's share of a list split between `count` hosts.
struct Shard {
  int index = 0;
  int count = 1;
  bool Takes(std::string_view name) const {
    return count <= 1 || static_cast<int>(TerminalHash(name) % static_cast<std::uint32_t>(count)) == index;
  }
};

// Reads "I/N" (0 <= I < N) or "auto/N", where I then comes from `autoIndex` (the job array's
// index of this host, from the engine's environment; null when there is none). False with
// `why` set when the text is not such a shard.
bool ParseShard(std::string_view text, const char* autoIndex, Shard& shard, std::string* why);

}  // namespace kestrov::fleet
