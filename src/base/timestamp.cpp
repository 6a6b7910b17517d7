/*
 * Builds the 14-digit timestamps, measures file sizes and checks terminal times. MakeTimestamp
 * breaks the clock down through BreakDown, either as local time or as UTC shifted by a minute
 * offset, and then formats one of two digit layouts. It keeps its last result in a function-local
 * static, which later calls return when the format is unknown or the conversion fails.
 */
#include "base/timestamp.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/text.h"
#include "platform/files.h"

namespace kestrov {

namespace {

bool BreakDown(std::time_t now, int offset, std::tm* out) {
  if (offset == kLocalTime) {
#if defined(_WIN32)
    return localtime_s(out, &now) == 0;
#else
    return localtime_r(&now, out) != nullptr;
#endif
  }
#if defined(_WIN32)
  if (gmtime_s(out, &now) != 0) return false;
#else
  if (gmtime_r(&now, out) == nullptr) return false;
#endif
  // Adding the offset can push the minute field out of range, and mktime normalises it across
  // hours, days, months and years: 20:00 on 31 December plus 330 minutes becomes 01:30 on 1
  // January. Clearing tm_isdst makes mktime read the fields as standard time.
  out->tm_min += offset;
  out->tm_isdst = 0;
  return std::mktime(out) != static_cast<std::time_t>(-1);
}

}  // namespace

std::string MakeTimestamp(std::string_view format, int offset, std::time_t now) {
  static std::string previous;
  std::string name(format);
  ToUpperInPlace(name);
  std::tm tm{};
  // Both failure paths hand back the stored result unchanged, so it is empty only until a first
  // call succeeds.
  if (name != "YYYYMMDDHHMINSS" && name != "DDMMYYYYHHMINSS") return previous;
  if (!BreakDown(now, offset, &tm)) return previous;
  if (name == "YYYYMMDDHHMINSS") {
    previous = Format("%04d%02d%02d%02d%02d%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                      tm.tm_hour, tm.tm_min, tm.tm_sec);
  } else {
    previous = Format("%02d%02d%04d%02d%02d%02d", tm.tm_mday, tm.tm_mon + 1, tm.tm_year + 1900,
                      tm.tm_hour, tm.tm_min, tm.tm_sec);
  }
  return previous;
}

std::string MakeTimestamp(std::string_view format, int offset) {
  return MakeTimestamp(format, offset, std::time(nullptr));
}

std::string RowTimestamp() { return MakeTimestamp("yyyymmddhhminss", kLocalTime); }

long long FileSizeBin(const std::string& path) {
  // Only a regular file has a size to announce: a directory would read as the largest file
  // there is, a FIFO would block the run and a device would never end.
  std::string reason;
  long long size = platform::RegularFileSize(path, &reason);
  if (size < 0) {
    std::fflush(stdout);
    std::fprintf(stderr, "FileSizeBin Error: : %s\n", reason.c_str());
    return -1;
  }
  return size;
}

bool IsTerminalTime(std::string_view time) {
  if (time.size() != 14) return false;
  for (char c : time) {
    if (c < '0' || c > '9') return false;
  }
  auto field = [&](size_t at, size_t length) {
    int value = 0;
    for (size_t i = at; i < at + length; ++i) value = value * 10 + (time[i] - '0');
    return value;
  };
  // The layout is day, month, year, then hour, minute, second; the year 2000 counts as a leap year
  // (it divides by 400), and 1900 does not.
  const int day = field(0, 2), month = field(2, 2), year = field(4, 4);
  const int hour = field(8, 2), minute = field(10, 2), second = field(12, 2);
  if (month < 1 || month > 12 || hour > 23 || minute > 59 || second > 59) return false;
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  const int last = kDays[month - 1] + (month == 2 && leap ? 1 : 0);
  return day >= 1 && day <= last;
}

}  // namespace kestrov
