/*
 * Byte-wise text helpers: printf-style formatting into a string, case changes for ASCII letters
 * only, a saturating atoi, checks and masking for control bytes, and console output that remembers
 * whether its last byte ended a line, so that ConsoleAtLineStart can answer later.
 */
#include "base/text.h"

#include <cstdarg>
#include <cstdio>
#include <limits>
#include <vector>

#include "base/run_context.h"

namespace kestrov {

std::string Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list copy;
  // The first vsnprintf call consumes its argument list, so the measuring call runs on a copy and
  // the second call still gets the untouched `args`.
  va_copy(copy, args);
  int needed = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string out;
  // A negative count (a format error) or a zero count gives an empty string; the buffer has one
  // extra byte for vsnprintf's terminating zero, which is not copied into `out`.
  if (needed > 0) {
    std::vector<char> buffer(static_cast<size_t>(needed) + 1);
    std::vsnprintf(buffer.data(), buffer.size(), format, args);
    out.assign(buffer.data(), static_cast<size_t>(needed));
  }
  va_end(args);
  return out;
}

std::string& ToUpperInPlace(std::string& text) {
  for (auto it = text.rbegin(); it != text.rend(); ++it) {
    if (*it >= 'a' && *it <= 'z') *it = static_cast<char>(*it - 'a' + 'A');
  }
  return text;
}

std::string& ToLowerInPlace(std::string& text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

int32_t AtoiValue(std::string_view text) {
  size_t i = 0;
  auto isSpace = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  while (i < text.size() && isSpace(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int64_t value = 0;
  // Digits are gathered in 64 bits and held at 2^31, so a long run of digits never overflows:
  // "-99999999999" stops at 2147483648 and negates to INT32_MIN, while "99999999999" is then cut
  // to INT32_MAX.
  constexpr int64_t kLimit = int64_t{std::numeric_limits<int32_t>::max()} + 1;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    value = value * 10 + (text[i++] - '0');
    if (value > kLimit) value = kLimit;
  }
  if (negative) value = -value;
  if (value > std::numeric_limits<int32_t>::max()) value = std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(value);
}

bool HasControlCharacter(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) < 0x20) return true;
  }
  return false;
}

std::string LogSafe(std::string_view text, size_t limit) {
  std::string safe(text.substr(0, limit));
  for (char& c : safe) {
    if (static_cast<unsigned char>(c) < 0x20) c = '?';
  }
  return safe;
}

namespace {
// The console's column is the process's, like standard output itself.
bool consoleAtLineStart = true;
}  // namespace

void Print(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
  // An empty write leaves the remembered line-start state as it was.
  if (!text.empty()) consoleAtLineStart = text.back() == '\n';
}

bool ConsoleAtLineStart() { return consoleAtLineStart; }

void Verbose(const RunContext& ctx, std::string_view text) {
  if (ctx.verbose) Print(text);
}

}  // namespace kestrov
