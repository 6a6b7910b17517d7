#include "db/sql_text.h"

#include <cctype>
#include <cstddef>

namespace kestrov {

namespace {

bool IsWordChar(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  return std::isalnum(u) || c == '_' || c == '$' || c == '#';
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Length of the placeholder ":bN" starting at `pos`, or 0 if none starts there.
size_t PlaceholderLength(const std::string& text, size_t pos) {
  if (text[pos] != ':' || pos + 2 >= text.size()) return 0;
  if (text[pos + 1] != 'b' && text[pos + 1] != 'B') return 0;
  size_t end = pos + 2;
  while (end < text.size() && IsDigit(text[end])) ++end;
  return end > pos + 2 ? end - pos : 0;
}

// True if the word "into" (any case) stands at `pos` on its own.
bool IntoAt(const std::string& text, size_t pos) {
  static const char kInto[] = "into";
  if (pos + 4 > text.size()) return false;
  for (size_t i = 0; i < 4; ++i) {
    if (std::tolower(static_cast<unsigned char>(text[pos + i])) != kInto[i]) return false;
  }
  if (pos > 0 && IsWordChar(text[pos - 1])) return false;
  return pos + 4 == text.size() || !IsWordChar(text[pos + 4]);
}

// End of the output list after "into": placeholders, indicators and commas, blanks between.
size_t OutputListEnd(const std::string& text, size_t pos) {
  size_t end = pos;
  while (end < text.size() && text[end] == ' ') ++end;
  size_t listEnd = end;
  while (listEnd < text.size()) {
    if (size_t n = PlaceholderLength(text, listEnd)) {
      listEnd += n;
    } else if (text[listEnd] == ',') {
      ++listEnd;
    } else {
      break;
    }
  }
  // Only a list of placeholders makes an into clause; anything else is left as it is.
  return listEnd > end ? listEnd : pos;
}

}  // namespace

OdbcText ToOdbcText(const std::string& text) {
  OdbcText out;
  out.text.reserve(text.size());
  bool quoted = false;
  for (size_t pos = 0; pos < text.size();) {
    char c = text[pos];
    if (c == '\'') {
      quoted = !quoted;  // a doubled quote inside a literal toggles twice: still quoted
      out.text += c;
      ++pos;
      continue;
    }
    if (!quoted && IntoAt(text, pos)) {
      size_t end = OutputListEnd(text, pos + 4);
      if (end > pos + 4) {
        pos = end;
        continue;
      }
    }
    if (!quoted) {
      if (size_t n = PlaceholderLength(text, pos)) {
        int number = 0;
        for (size_t i = pos + 2; i < pos + n && number < 100000; ++i)
          number = number * 10 + (text[i] - '0');
        out.placeholders.push_back(number);
        out.text += '?';
        pos += n;
        continue;
      }
    }
    out.text += c;
    ++pos;
  }
  return out;
}

}  // namespace kestrov
