#include "config/ini_file.h"

#include <build_settings.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <limits>
#include <string>

#include "config/cipher.h"
#include "base/text.h"

namespace kestrov {

namespace {

// The records' lines are a few hundred characters long; of a longer line only this much is
// kept (the rest is read past without being kept), so that a damaged or hostile file costs
// neither memory nor time.
constexpr size_t kLineLimit = 4096;

// Reads one line as a Windows text-mode reader sees it, on every platform: a CR LF or LF line end
// becomes a single '\n' at the end; the last line of a file may lack it. Only the first
// kLineLimit characters are kept, but the whole line is consumed, so the pairing of the lines
// that follow stays. False at end of file.
bool ReadLine(std::istream& in, std::string& line) {
  line.clear();
  std::streambuf* buffer = in.rdbuf();
  if (buffer == nullptr) return false;
  using Traits = std::char_traits<char>;
  Traits::int_type c = buffer->sbumpc();
  if (Traits::eq_int_type(c, Traits::eof())) return false;
  bool ended = false;
  for (;; c = buffer->sbumpc()) {
    if (Traits::eq_int_type(c, Traits::eof())) break;
    if (c == '\n') {
      ended = true;
      break;
    }
    if (line.size() == kLineLimit) {
      in.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
      ended = !in.eof();
      break;
    }
    line += Traits::to_char_type(c);
  }
  if (ended) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    line += '\n';
  }
  return true;
}

// Cuts group, number, key and value out of one record. False when the value line is no record
// at all (holds no ';').
bool ParseRecord(std::string_view header, std::string_view valueLine, IniEntry& entry) {
  int p1 = StrPosN(header, kIniSeparator, 1);
  int p2 = StrPosN(header, kIniSeparator, 2);
  SubStr(header, p1 + 1, p2 - p1 - 1, entry.group);

  int q1 = StrPosN(valueLine, kIniSeparator, 1);
  if (q1 < 0) return false;
  int q2 = StrPosN(valueLine, kIniSeparator, 2);
  std::string numberText;
  SubStr(valueLine, 0, q1, numberText);
  entry.number = AtoiValue(numberText);
  SubStr(valueLine, q1 + 1, q2 - q1 - 1, entry.key);
  int end = StrPosN(valueLine, '\n', 1);
  // An empty value field would otherwise read as the rest of the line, the line end alone.
  if (end != q2 + 1) SubStr(valueLine, q2 + 1, end - q2 - 1, entry.value);
  return true;
}

void Reset(IniEntry& entry) {
  entry.number = 0;
  entry.group.clear();
  entry.key.clear();
  entry.value.clear();
  entry.found = false;
}

}  // namespace

int StrPosN(std::string_view text, char c, int n) {
  int found = -1;
  int seen = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != c) continue;
    found = static_cast<int>(i);
    if (++seen >= n) break;
  }
  return found;
}

void SubStr(std::string_view source, int start, int length, std::string& destination) {
  if (length < 0) return;
  size_t from = std::min(static_cast<size_t>(std::max(start, 0)), source.size());
  std::string_view rest = source.substr(from);
  destination.assign(length == 0 ? rest : rest.substr(0, static_cast<size_t>(length)));
}

IniEntry::~IniEntry() { SecureWipe(value); }

IniEntry GetIniEntry(std::string_view group, std::string_view key, int32_t number,
                     const std::string& path) {
  BlowfishState schedule;
  BlowfishInit(schedule, settings::kConfigKey);
  return GetIniEntry(group, key, number, path, schedule);
}

IniEntry GetIniEntry(std::string_view group, std::string_view key, int32_t number,
                     const std::string& path, const BlowfishState& schedule) {
  // One object for every outcome, so that the deciphered value is never left behind in a copy.
  IniEntry entry;
  std::ifstream in(path, std::ios::binary);
  std::string header, valueLine;
  while (in && ReadLine(in, header) && ReadLine(in, valueLine)) {
    Reset(entry);
    if (!ParseRecord(header, valueLine, entry)) continue;
    if (entry.group != group && entry.key != key && entry.number != number) continue;
    std::string plain;
    DecryptValue(entry.value, plain, schedule);
    entry.value.assign(plain.c_str(), std::strlen(plain.c_str()));
    SecureWipe(plain);
    entry.found = true;
    return entry;
  }
  Reset(entry);
  return entry;
}

}  // namespace kestrov
