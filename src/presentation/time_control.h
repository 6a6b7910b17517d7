// The time control a presentation download ends with: the presentation and the days and hours
// the terminal shows it, in one line.
#pragma once

#include <cstdint>
#include <string>

namespace kestrov {

// The presentation's validity window as the download list gives it.
struct ValidityWindow {
  std::string startDate;  // DDMMYYYY
  std::string endDate;    // DDMMYYYY, empty when open-ended
  std::string startTime;  // HHMM, may be empty
  std::string endTime;    // HHMM, may be empty
  int32_t dayCount = 0;   // end date minus start date
  int32_t mode = 0;       // 1: the same hours every day; 2: one period from start to end
};

inline constexpr int32_t kMaxDayCount = 731;

// The weekday of a DDMMYYYY date at noon local time: 0 = Sunday to 6 = Saturday.
int WeekdayOfDate(const std::string& date);

// A window that is open-ended, has no real end (01.01.0001) or is longer than two years is sent
// as two years from its start: day count 731 and the start date with the year raised by two.
void ApplyTwoYearRule(ValidityWindow& window);

// "Typ=<typText> Exc=\"<module>\" Prof=\"<profile>\" Start=\"<start>\" Ende=\"<end>\" VonBis="
// followed by one entry per day (weekday digit 1 = Monday ... 7 = Sunday, then the hours).
// `firstWeekday` is the start date's digit (1 to 7).
std::string TimeControlText(const std::string& typText, const std::string& moduleName,
                            const std::string& profile, const ValidityWindow& window,
                            int firstWeekday);

}  // namespace kestrov
