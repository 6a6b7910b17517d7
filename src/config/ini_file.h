// The installation's configuration file as this program reads it: a sequence of records of two
// lines each. The header line carries the record's group between its first and second ';'; the
// value line is "number;key;value", the value enciphered (config/cipher.h). Fields are cut out by
// position with StrPosN and SubStr, whose corner cases decide what odd lines mean, so they are
// kept exactly as the installation's other tools see them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "config/cipher.h"

namespace kestrov {

inline constexpr char kIniSeparator = ';';

// 0-based index of the n-th occurrence (n >= 1; smaller n count as 1) of `c` in `text`; when the
// text holds fewer than n occurrences, the index of the last one; -1 when `c` does not occur.
int StrPosN(std::string_view text, char c, int n);

// Copies `length` characters of `source` from `start` into `destination`. Length 0 means the rest
// of the source from `start`, line end included; a negative length leaves `destination` as it
// was. Positions beyond the end of the source are cut to the end.
void SubStr(std::string_view source, int start, int length, std::string& destination);

// The result of one lookup. On a successful lookup `value` holds the deciphered text; `value` is
// wiped when the entry goes out of scope.
struct IniEntry {
  int32_t number = 0;
  std::string group;
  std::string key;
  std::string value;
  bool found = false;  // a record was selected (all fields may still be empty)

  IniEntry() = default;
  ~IniEntry();
  IniEntry(const IniEntry&) = default;
  IniEntry(IniEntry&&) = default;
  IniEntry& operator=(const IniEntry&) = default;
  IniEntry& operator=(IniEntry&&) = default;
};

// Scans the file at `path` (as this system spells it) for the first record whose group equals
// `group`, or whose key equals `key`, or whose number equals `number`; comparisons are exact.
// Returns that record with its value deciphered with the configuration key, or an entry with
// found == false and all fields empty when the file cannot be opened or no record is selected.
// The file is opened, read and closed within the call.
//
// Line ends are LF or CR LF. A value line that ends at the end of the file without a line end
// gives an empty value; a header line without a following value line is ignored. Lines are read
// whole, so overlong lines do not shift the pairing of the lines that follow; only the first
// 4,096 characters of a line are kept. Two cases outside
// the format are settled here: a value line without any ';' is no record and is never selected
// (its number would otherwise read as 0 and match every lookup by number 0), and an empty value
// field ("1;KEY;") gives an empty value rather than the line end as enciphered text.
IniEntry GetIniEntry(std::string_view group, std::string_view key, int32_t number,
                     const std::string& path);
// The same, deciphering with `schedule`, which the caller has set up with the configuration key
// (BlowfishInit) once for several lookups and wipes when they are done.
IniEntry GetIniEntry(std::string_view group, std::string_view key, int32_t number,
                     const std::string& path, const BlowfishState& schedule);

}  // namespace kestrov
