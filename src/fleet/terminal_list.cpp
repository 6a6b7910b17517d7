#include "fleet/terminal_list.h"

#include <charconv>

namespace kestrov::fleet {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

// A whole decimal number without sign, at most nine digits.
bool ReadCount(std::string_view text, int& value) {
  if (text.empty() || text.size() > 9) return false;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size() && value >= 0;
}

}  // namespace

std::vector<std::string> ReadTerminalNames(std::istream& in) {
  std::vector<std::string> names;
  std::string line;
  while (std::getline(in, line)) {
    size_t first = 0;
    while (first < line.size() && IsBlank(line[first])) ++first;
    size_t last = line.size();
    while (last > first && IsBlank(line[last - 1])) --last;
    if (first == last || line[first] == '#') continue;
    names.push_back(line.substr(first, last - first));
  }
  return names;
}

std::string TerminalKey(std::string_view name) {
  std::string key(name);
  for (char& c : key) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return key;
}

std::uint32_t TerminalHash(std::string_view name) {
  std::uint32_t hash = 2166136261u;
  for (char c : TerminalKey(name)) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 16777619u;
  }
  return hash;
}

bool ParseShard(std::string_view text, const char* autoIndex, Shard& shard, std::string* why) {
  const size_t slash = text.find('/');
  int count = 0;
  if (slash == std::string_view::npos || !ReadCount(text.substr(slash + 1), count) || count < 1) {
    *why = "--shard takes I/N or auto/N with N >= 1";
    return false;
  }
  std::string_view indexText = text.substr(0, slash);
  if (indexText == "auto") {
    if (autoIndex == nullptr || *autoIndex == '\0') {
      *why = "--shard auto/N: neither JOB_COMPLETION_INDEX nor SLURM_ARRAY_TASK_ID is set";
      return false;
    }
    indexText = autoIndex;
  }
  int index = 0;
  if (!ReadCount(indexText, index) || index >= count) {
    *why = "--shard: the index must be a number from 0 to N-1, not \"" + std::string(indexText) + "\"";
    return false;
  }
  shard.index = index;
  shard.count = count;
  return true;
}

}  // namespace kestrov::fleet
