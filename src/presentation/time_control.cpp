/*
 * Builds the one-line time control that ends a presentation download. WeekdayOfDate turns a
 * DDMMYYYY date into a weekday, ApplyTwoYearRule caps open-ended or overlong windows, and
 * TimeControlText writes one weekday-and-hours entry per day of the window.
 */
#include "presentation/time_control.h"

#include <ctime>

#include "base/text.h"

namespace kestrov {

namespace {

// A field past the end of a short date reads as 0.
int Field(const std::string& text, size_t pos, size_t length) {
  return pos < text.size() ? AtoiValue(text.substr(pos, length)) : 0;
}

}  // namespace

int WeekdayOfDate(const std::string& date) {
  std::tm tm{};
  tm.tm_mday = Field(date, 0, 2);
  tm.tm_mon = Field(date, 2, 2) - 1;
  tm.tm_year = Field(date, 4, 4) - 1900;
  // At noon a daylight-saving change at night cannot move the date; tm_isdst -1 lets mktime
  // choose.
  tm.tm_hour = 12;
  tm.tm_isdst = -1;
  std::mktime(&tm);
  return tm.tm_wday;
}

void ApplyTwoYearRule(ValidityWindow& window) {
  if (window.dayCount > kMaxDayCount || window.endDate.empty() || window.endDate == "01010001") {
    window.dayCount = kMaxDayCount;
    // The year is the last four digits, so adding 2 to the number raises the year by two.
    window.endDate = Format("%08d", AtoiValue(window.startDate) + 2);
  }
}

std::string TimeControlText(const std::string& typText, const std::string& moduleName,
                            const std::string& profile, const ValidityWindow& window,
                            int firstWeekday) {
  std::string text = "Typ=" + typText + " Exc=\"" + moduleName + "\" Prof=\"" + profile +
                     "\" Start=\"" + window.startDate + "\" Ende=\"" + window.endDate +
                     "\" VonBis=";
  // Counted in long long so a day count at the int32 maximum cannot overflow; a negative count
  // gives no entries. Each entry takes 9 characters: one digit and two times.
  const long long days = static_cast<long long>(window.dayCount) + 1;
  if (days > 0) text.reserve(text.size() + static_cast<size_t>(days) * 9);
  int weekday = firstWeekday;
  for (long long day = 0; day < days; ++day) {
    text += Format("%d", weekday);
    if (window.mode == 1) {
      text += window.startTime + window.endTime;
    } else if (window.mode == 2) {
      // Example in mode 2, 0800 to 1700, day count 2, first weekday 6: "608002359", "700002359",
      // "100001700". A one-day window keeps its own end time. Any other mode writes only the
      // weekday digits.
      if (day == 0) {
        text += window.startTime + (window.dayCount != 0 ? std::string("2359") : window.endTime);
      } else if (day == window.dayCount) {
        text += "0000" + window.endTime;
      } else {
        text += "00002359";
      }
    }
    weekday = weekday == 7 ? 1 : weekday + 1;
  }
  return text;
}

}  // namespace kestrov
