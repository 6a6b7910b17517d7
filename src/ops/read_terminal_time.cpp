/*
 * Reads the terminal's date and time after a login with a time-stamped credential, and either
 * prints it (Typ 21) or sets the host clock to it. ReadTerminalTime queues the greeting, USER,
 * PASS and GETTIME and runs the command list. It then reads ctx.terminalTimeText: a radio-clock
 * status character at position 0 and the date-time digits from position 2. When synchronising,
 * TerminalTime turns the digits into host local time, and the difference to now is checked against
 * the limit in minutes taken from ctx.profile. SetHostClock then writes the time through
 * ctx.hostClock or the system clock.
 */
#include <build_settings.h>

#include <cmath>
#include <cstdlib>
#include <ctime>

#include "base/comm_log.h"
#include "base/command_list.h"
#include "base/text.h"
#include "base/timestamp.h"
#include "ops/operations.h"
#include "platform/host_clock.h"

namespace kestrov {

namespace {

constexpr int kTimeUnusable = 98;

// `count` characters of `field` from `offset` as a decimal number (atoi rules). Returns false
// when `forbidZero` is set and the value is 0.
bool ParseTimeField(const std::string& field, size_t offset, size_t count, int* value,
                    bool forbidZero) {
  // The guard keeps substr from throwing when the offset lies past the end. Near the end, substr
  // shortens the count by itself.
  std::string digits = offset < field.size() ? field.substr(offset, count) : std::string();
  *value = AtoiValue(digits);
  return !(forbidZero && *value == 0);
}

// The terminal's time as host local time, normalised. Returns false for a malformed field.
bool TerminalTime(const std::string& field, std::tm* tm, std::time_t* seconds) {
  int day = 0, month = 0, year = 0, hour = 0, minute = 0, second = 0;
  // Example: for the field "-x25032024143015", day is 25, month 03, year 2024, hour 14, minute 30
  // and second 15. A zero day or month fails at once.
  if (!ParseTimeField(field, 2, 2, &day, true)) return false;
  if (!ParseTimeField(field, 4, 2, &month, true)) return false;
  bool valid = true;
  // The remaining fields only clear `valid`. The tm is still filled and mktime still runs.
  ParseTimeField(field, 6, 4, &year, false);
  valid = valid && year >= 1900;
  ParseTimeField(field, 10, 2, &hour, false);
  valid = valid && hour >= 0 && hour <= 23;
  ParseTimeField(field, 12, 2, &minute, false);
  valid = valid && minute >= 0 && minute <= 59;
  ParseTimeField(field, 14, 2, &second, false);
  valid = valid && second >= 0 && second <= 59;
  *tm = std::tm{};
  tm->tm_mday = day;
  // struct tm counts months from 0 and years from 1900, so March 2024 becomes tm_mon 2 and tm_year
  // 124.
  tm->tm_mon = month - 1;
  tm->tm_year = year - 1900;
  tm->tm_hour = hour;
  tm->tm_min = minute;
  tm->tm_sec = second;
  // A value of -1 lets mktime decide whether daylight saving applies on that date.
  tm->tm_isdst = -1;
  *seconds = std::mktime(tm);
  // mktime normalises an impossible day, so 31 February becomes a date in early March; only a
  // result of -1 counts as failure.
  return valid && *seconds != static_cast<std::time_t>(-1);
}

int SetHostClock(RunContext& ctx, const std::tm& tm) {
  platform::HostClock& clock = ctx.hostClock ? *ctx.hostClock : platform::SystemHostClock();
  platform::LocalDateTime time;
  time.year = tm.tm_year + 1900;
  time.month = tm.tm_mon + 1;
  time.dayOfWeek = tm.tm_wday;
  time.day = tm.tm_mday;
  time.hour = tm.tm_hour;
  time.minute = tm.tm_min;
  time.second = tm.tm_sec;
  // A refused clock change returns 98, the same code as an unusable terminal time.
  return clock.SetLocalTime(time) ? 0 : kTimeUnusable;
}

}  // namespace

int ReadTerminalTime(RunContext& ctx) {
  if (ctx.typ == 21) {
    WriteCommLog(ctx.log, "-->Uhrzeit lesen");
  } else {
    WriteCommLog(ctx.log,
                 "-->Host synchronisieren, max. Zeitdifferenz = " + LogSafe(ctx.profile) + " Min.");
  }
  // The terminal accepts this credential only close to the time it was made; it is never shown.
  std::string credential =
      settings::kTimeCredentialPrefix + MakeTimestamp("ddmmyyyyhhminss", kLocalTime);
  // Instead of the supervisor login, this list logs in with the time credential.
  CommandListAppend(ctx.commandList, "200");
  CommandListAppend(ctx.commandList, "331USER " + credential);
  CommandListAppend(ctx.commandList, "230PASS " + credential);
  CommandListAppend(ctx.commandList, "200GETTIME");
  int result = RunCommandList(ctx);
  if (result != 0) return result;

  const std::string& field = ctx.terminalTimeText;
  char radioStatus = field.empty() ? '\0' : field[0];
  if (ctx.typ == 21) {
    std::string time = field.size() > 2 ? field.substr(2) : std::string();
    Print(Format("DatumUhrzeit=%14s, Datumsformat=1, Funkuhrstatus=", time.c_str()));
    Print(std::string_view(&radioStatus, 1));
    Print("\n");
    return 0;
  }
  // Without a synchronised radio clock, nothing is changed and the run still returns 0.
  if (radioStatus != '-') {
    WriteCommLog(ctx.log, "   Funkuhr nicht synchronisiert !!");
    Verbose(ctx, "Funkuhr nicht synchronisiert !!\n");
    return 0;
  }
  std::tm tm{};
  std::time_t terminalTime = 0;
  if (!TerminalTime(field, &tm, &terminalTime)) {
    WriteCommLog(ctx.log,
                 "   Formatfehler in Uhrzeit vom Terminal -> Hostsynchronisation abgebrochen!!");
    Verbose(ctx, "Formatfehler in Uhrzeit vom Terminal -> Hostsynchronisation abgebrochen!!\n");
    return kTimeUnusable;
  }
  std::time_t now = std::time(nullptr);
  double difference = std::fabs(std::difftime(now, terminalTime));
  // Text that strtod cannot read gives 0, so any nonzero difference counts as too large.
  double maximumMinutes = std::strtod(ctx.profile.c_str(), nullptr);
  if (maximumMinutes * 60 < difference) {
    // The factor is 1/60: a difference of 150 seconds is logged as 2.500000 minutes.
    WriteCommLog(ctx.log, Format("   Zeitdifferenz zu gro\xDF (%f Minuten)",
                                 difference * 0.016666666666666666));
    Verbose(ctx, "ZeitDifferenz zu gross\n");
    return 0;
  }
  std::tm today{};
#if defined(_WIN32)
  // The Windows and POSIX calls take their two arguments in opposite order.
  localtime_s(&today, &now);
#else
  localtime_r(&now, &today);
#endif
  // The weekday written is the host's current one, not the one mktime computed for the terminal's
  // date.
  tm.tm_wday = today.tm_wday;
  result = SetHostClock(ctx, tm);
  if (result == 0) {
    WriteCommLog(ctx.log, "   Synchronisation Host ok");
    Verbose(ctx, "Synchronisation Host erfolgreich.\n");
  } else {
    WriteCommLog(ctx.log, "   Synchronisation Host fehlgeschlagen!!!");
    Verbose(ctx, "Synchronisation Host fehlgeschlagen!!\n");
  }
  return result;
}

}  // namespace kestrov
