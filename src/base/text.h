// Small text helpers shared by every module. Texts are single-byte Windows-1252 strings; the
// program's own messages are written in the source as byte escapes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kestrov {

// printf-style formatting into a std::string.
std::string Format(const char* format, ...)
#if defined(__MINGW32__)
    // mingw's C++ library always formats with its own C99 printf, not the system runtime's,
    // so "%zu" and "%lld" are fine; "printf" here would check against the runtime's dialect.
    __attribute__((format(gnu_printf, 1, 2)))
#elif defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

// Upper-cases a to z in place; every other byte stays (no locale).
std::string& ToUpperInPlace(std::string& text);
// Lower-cases A to Z in place; every other byte stays.
std::string& ToLowerInPlace(std::string& text);

// Integer conversion as the C library's atoi does it: leading blanks, an optional sign, digits;
// the first other character ends the number; no digits give 0. Values beyond the 32-bit range
// saturate (as the Windows runtime does).
int32_t AtoiValue(std::string_view text);

// True when `text` holds a byte below 0x20 (a line end, a tab, a zero byte ...).
bool HasControlCharacter(std::string_view text);

// Text from the command line as a log line shows it: every byte below 0x20 becomes '?', so that
// such text can never begin a line of its own, and at most `limit` bytes are kept.
std::string LogSafe(std::string_view text, size_t limit = std::string_view::npos);

// Writes bytes to standard output unchanged (never used as a format).
void Print(std::string_view text);

// True until Print writes text whose last byte is not a line feed, and again after one that ends
// with it: whether what comes next on a console that standard output shares starts a line.
bool ConsoleAtLineStart();

struct RunContext;
// The console trace: prints `text` only when the run was started with the debug flag.
void Verbose(const RunContext& ctx, std::string_view text);

}  // namespace kestrov
