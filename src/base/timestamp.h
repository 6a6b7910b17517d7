// 14-digit timestamps and file sizes.
#pragma once

#include <ctime>
#include <string>
#include <string_view>

namespace kestrov {

inline constexpr int kLocalTime = -1;

// Returns the time `now` as 14 digits in the layout named by `format` (any letter case):
// "yyyymmddhhminss" or "ddmmyyyyhhminss". With offset -1 the time is the host's local time;
// any other offset (minutes, east positive) shifts the UTC time and normalises the result as
// mktime does for local time with daylight saving cleared, so an instant inside the host's
// daylight-saving period gains the host's bias. An unrecognised format returns the result of
// the previous call (empty before the first).
std::string MakeTimestamp(std::string_view format, int offset, std::time_t now);
std::string MakeTimestamp(std::string_view format, int offset);

// True when `time` is 14 digits "ddmmyyyyhhmiss" that name a real date and time: month 1-12,
// day 1 to the last day of that month (29 February in leap years only), hour 0-23, minute and
// second 0-59. Any year from 0000 to 9999 is taken; the terminal judges its own range.
bool IsTerminalTime(std::string_view time);

// The host's local time now as the terminal's row keeps its times ("yyyymmddhhminss").
std::string RowTimestamp();

// Size of the file in bytes, or -1 when it cannot be opened or is no regular file (a directory,
// a FIFO, a device), reported on standard error in the perror form "FileSizeBin Error: : <reason>".
long long FileSizeBin(const std::string& path);

}  // namespace kestrov
