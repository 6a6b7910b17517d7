// The fleet's terminals: the list as given, and the share of it one host takes when several
// hosts split the same list.
#pragma once

#include <cstdint>
#include <istream>
#include <string>
#include <string_view>
#include <vector>

namespace kestrov::fleet {

// The terminal names of a list, one per line, in order: blanks around a name and a CR before the
// line end are dropped; blank lines and lines whose first non-blank character is '#' are
// skipped. A name listed twice is kept twice.
std::vector<std::string> ReadTerminalNames(std::istream& in);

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
