/*
 * Reads a terminal list into names and decides which names one host of a split run takes.
 * ReadTerminalList detects a byte-order mark and decodes the rest one character at a time. Each
 * character is re-encoded into the runs' encoding, and lines are cut at '\n', then trimmed and
 * filtered as each one ends. TerminalKey upper-cases ASCII letters, and TerminalHash hashes that
 * key, so names differing only in case land on the same shard. ParseShard reads the shard text
 * whose index and count Shard::Takes compares with that hash.
 */
#include "fleet/terminal_list.h"

#include <charconv>

#include "base/run_arguments.h"
#include "base/text.h"

namespace kestrov::fleet {

namespace {

// '\n' is not a blank here because the reader splits lines on it before any trimming.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

// A whole decimal number without sign, at most nine digits.
bool ReadCount(std::string_view text, int& value) {
  // Nine digits keep the value below 10^9, inside int. from_chars takes no '+', and `value >= 0`
  // turns away a leading '-'.
  if (text.empty() || text.size() > 9) return false;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size() && value >= 0;
}

}  // namespace

std::vector<ListedName> ReadTerminalList(std::string_view bytes, NameEncoding encoding) {
  enum class Form { kBytes, kUtf8, kUtf16Le, kUtf16Be } form = Form::kBytes;
  // The mark is removed before decoding so it never becomes part of the first name.
  if (bytes.starts_with("\xEF\xBB\xBF")) {
    form = Form::kUtf8;
    bytes.remove_prefix(3);
  } else if (bytes.starts_with("\xFF\xFE")) {
    form = Form::kUtf16Le;
    bytes.remove_prefix(2);
  } else if (bytes.starts_with("\xFE\xFF")) {
    form = Form::kUtf16Be;
    bytes.remove_prefix(2);
  }
  // UTF-8 stays as it is where the runs take UTF-8 (an ill-formed name is theirs to refuse).
  if (form == Form::kUtf8 && encoding == NameEncoding::kBytes) form = Form::kBytes;

  std::vector<ListedName> names;
  ListedName line;
  size_t i = 0;
  // One character of the text: false at its end; U+FFFD for an ill-formed sequence.
  auto next = [&](char32_t& code) {
    if (i >= bytes.size()) return false;
    const auto byte = [&](size_t at) { return static_cast<unsigned char>(bytes[at]); };
    switch (form) {
      case Form::kBytes:
        code = byte(i++);
        return true;
      case Form::kUtf16Le:
      case Form::kUtf16Be: {
        // One 16-bit unit at `at` in the mark's byte order, or -1 when fewer than two bytes
        // remain.
        auto unit = [&](size_t at) -> int {
          if (at + 1 >= bytes.size()) return -1;
          return form == Form::kUtf16Le ? byte(at) | (byte(at + 1) << 8)
                                        : (byte(at) << 8) | byte(at + 1);
        };
        const int first = unit(i);
        if (first < 0) {  // an odd byte at the end
          i = bytes.size();
          code = 0xFFFD;
          return true;
        }
        i += 2;
        code = static_cast<char32_t>(first);
        // A high surrogate followed by a low one combines: D83D DE00 gives 0x10000 + (0x3D << 10)
        // + 0x200 = 0x1F600. A high surrogate without its partner becomes U+FFFD, and the unit
        // after it is read again as a character of its own.
        if (first >= 0xD800 && first <= 0xDBFF) {
          const int second = unit(i);
          if (second >= 0xDC00 && second <= 0xDFFF) {
            i += 2;
            code = 0x10000 + ((static_cast<char32_t>(first) - 0xD800) << 10) +
                   (static_cast<char32_t>(second) - 0xDC00);
          } else {
            code = 0xFFFD;
          }
        } else if (first >= 0xDC00 && first <= 0xDFFF) {
          code = 0xFFFD;
        }
        return true;
      }
      case Form::kUtf8: {
        const unsigned char lead = byte(i);
        // Length from the lead byte: 0xxxxxxx gives 1, 110xxxxx 2, 1110xxxx 3 and 11110xxx 4; a
        // continuation byte or 0xF8 and above gives 0.
        size_t length = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3
                                        : (lead & 0xF8) == 0xF0 ? 4 : 0;
        // An invalid or truncated sequence consumes only its lead byte, so decoding resumes at the
        // very next byte.
        if (length == 0 || i + length > bytes.size() || !IsUtf8(bytes.substr(i, length))) {
          ++i;
          code = 0xFFFD;
          return true;
        }
        // The lead keeps only its payload bits: for length 2, 0x7F >> 2 = 0x1F keeps five. Each
        // continuation byte then adds six more.
        code = length == 1 ? lead : lead & (0x7F >> length);
        for (size_t k = 1; k < length; ++k) code = (code << 6) | (byte(i + k) & 0x3F);
        i += length;
        return true;
      }
    }
    // Reached by none of the four forms; it keeps every path of the lambda returning a value.
    return false;
  };
  // Trimming waits until the whole line is gathered, so a CR before '\n' is trimmed as a blank.
  auto endLine = [&]() {
    std::string& text = line.name;
    size_t first = 0;
    while (first < text.size() && IsBlank(text[first])) ++first;
    size_t last = text.size();
    while (last > first && IsBlank(text[last - 1])) --last;
    // '#' counts only as the first non-blank character. The line's lostCharacter flag travels with
    // the trimmed name.
    if (first != last && text[first] != '#') {
      names.push_back({text.substr(first, last - first), line.lostCharacter});
    }
    // The reset gives the next line an empty name and a cleared flag.
    line = ListedName();
  };
  char32_t code = 0;
  while (next(code)) {
    if (code == '\n') {
      endLine();
    } else if (form == Form::kBytes) {
      // Undecoded bytes, plain UTF-8 included when the runs take UTF-8, are copied byte for byte.
      line.name += static_cast<char>(code);
    } else if (code == 0xFFFD || !AppendInEncoding(line.name, code, encoding)) {
      // A decoding failure leaves '?' here; for a character AppendInEncoding refuses, only the
      // flag is set here.
      if (code == 0xFFFD) line.name += '?';
      line.lostCharacter = true;
    }
  }
  // The last line needs no trailing '\n'; when it is empty, the trim drops it.
  endLine();
  return names;
}

std::string NameRefusal(std::string_view name) {
  // The zero byte is checked before the length, so a name with both faults gets the zero-byte
  // reason.
  if (name.find('\0') != std::string_view::npos) return "the name holds a zero byte";
  if (name.size() > kMaxTerminalName) {
    return Format("the name is longer than %zu bytes", kMaxTerminalName);
  }
  return std::string();
}

std::string TerminalKey(std::string_view name) {
  std::string key(name);
  for (char& c : key) {
    // Only ASCII letters change; bytes above 0x7F stay as they are, so multibyte names compare
    // byte for byte.
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return key;
}

std::uint32_t TerminalHash(std::string_view name) {
  // 2166136261 and 16777619 are the FNV-1a 32-bit offset basis and prime. XOR comes before the
  // multiply, and the uint32 product wraps modulo 2^32.
  std::uint32_t hash = 2166136261u;
  for (char c : TerminalKey(name)) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 16777619u;
  }
  return hash;
}

// `why` is written on every failure, so callers must pass a pointer to a string. The count is read
// first: "auto/0" fails on the count before the environment's index is looked at.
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
    // The environment's text takes the typed index's place and is checked just as strictly: "2"
    // with N = 4 gives index 2, "4" is refused.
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
