/*
 * Turns one line of a fleet report back into a RunRecord. ParseReportLine bounds the line's
 * length, parses it as JSON without exceptions and checks each required field in turn. Only after
 * every check passes does it overwrite the record, so a refused line leaves the caller's record as
 * it was. Integer fields go through IntField, which bounds them to int. A "started" text is
 * checked by ParseIsoUtc, which reads a fixed-layout UTC time into seconds through DaysFromCivil.
 * Fields the reader does not know are ignored, and "recorded" and "reason" are taken only when
 * present with the right type.
 */
#include "fleet/report_reader.h"

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

namespace kestrov::fleet {

namespace {

using Json = nlohmann::json;

// True with `value` set when `key` holds a JSON integer from `low` to INT_MAX. False when the key
// is missing, when the value is no integer (a parsed 3.0 is a float and fails is_number_integer),
// or when it is out of range.
bool IntField(const Json& line, const char* key, long long low, long long& value) {
  auto it = line.find(key);
  if (it == line.end() || !it->is_number_integer()) return false;
  // Unsigned values above the signed range are no code a run ends with.
  if (it->is_number_unsigned() && it->get<unsigned long long>() > static_cast<unsigned long long>(
                                                                       std::numeric_limits<int>::max()))
    return false;
  // The unsigned check above has already refused anything past INT_MAX, so this read cannot wrap a
  // large unsigned value into the accepted range.
  value = it->get<long long>();
  return value >= low && value <= std::numeric_limits<int>::max();
}

// Days from 1970-01-01 to the given day of the proleptic Gregorian calendar.
long long DaysFromCivil(int year, int month, int day) {
  // Counting years from March puts the leap day at the end of the year, so January and February
  // are reckoned in the previous year.
  year -= month <= 2 ? 1 : 0;
  // Floor division for negative years: year -1 gives (-1 - 399) / 400 = -1, not 0.
  const int era = (year >= 0 ? year : year - 399) / 400;
  const int yearOfEra = year - era * 400;
  // Day within the March-based year: month 3 maps to 0, so (153*0 + 2) / 5 = 0 and its first day
  // is day 0; month 1 maps to 10, giving (1530 + 2) / 5 = 306.
  const int dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  // 146097 days make one 400-year era; subtracting 719468 makes the epoch day 0.
  return static_cast<long long>(era) * 146097 + dayOfEra - 719468;
}

// Reads `count` decimal digits from `at` into `value` and stops with false at the first non-digit.
// ParseIsoUtc checks the text's length before any call.
bool Digits(std::string_view text, std::size_t at, std::size_t count, int& value) {
  value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + (text[i] - '0');
  }
  return true;
}

}  // namespace

std::optional<double> ParseIsoUtc(std::string_view text) {
  // 2026-12-13T07:01:02Z, or with a fraction: 2026-12-13T07:01:02.250Z
  if (text.size() < 20 || text.back() != 'Z') return std::nullopt;
  // The layout is fixed: separators at 4, 7, 10, 13 and 16, and the size check above keeps every
  // index inside the text.
  if (text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' || text[16] != ':')
    return std::nullopt;
  int year, month, day, hour, minute, second;
  if (!Digits(text, 0, 4, year) || !Digits(text, 5, 2, month) || !Digits(text, 8, 2, day) ||
      !Digits(text, 11, 2, hour) || !Digits(text, 14, 2, minute) || !Digits(text, 17, 2, second))
    return std::nullopt;
  static constexpr int kMonthDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // February is allowed 29 days here and the leap rule below refuses the 29th in a common year;
  // second 60 passes for a leap second.
  if (month < 1 || month > 12 || day < 1 || day > kMonthDays[month - 1] || hour > 23 ||
      minute > 59 || second > 60)
    return std::nullopt;
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  if (month == 2 && day == 29 && !leap) return std::nullopt;
  double fraction = 0;
  // Everything between the seconds (which end at index 19) and the closing 'Z'; it is empty for
  // the plain 20-character form.
  const std::string_view rest = text.substr(19, text.size() - 20);
  if (!rest.empty()) {
    // A dot with one to nine digits: ".250" adds 0.2 + 0.05 + 0 = 0.25.
    if (rest[0] != '.' || rest.size() < 2 || rest.size() > 10) return std::nullopt;
    double scale = 0.1;
    for (char c : rest.substr(1)) {
      if (c < '0' || c > '9') return std::nullopt;
      fraction += (c - '0') * scale;
      scale /= 10;
    }
  }
  const long long days = DaysFromCivil(year, month, day);
  // Days times 86400 plus the time of day is summed as an integer before the conversion to double;
  // the fraction is added last.
  return static_cast<double>(days * 86400 + hour * 3600 + minute * 60 + second) + fraction;
}

bool ParseReportLine(std::string_view line, RunRecord& record, std::string& why) {
  if (line.size() > kReportLineLimit) {
    why = "the line is longer than a report line can be";
    return false;
  }
  // With allow_exceptions false, malformed JSON comes back as a discarded value instead of
  // throwing.
  const Json parsed = Json::parse(line, nullptr, /*allow_exceptions=*/false);
  if (parsed.is_discarded() || !parsed.is_object()) {
    why = "not a JSON object";
    return false;
  }
  const auto terminal = parsed.find("terminal");
  if (terminal == parsed.end() || !terminal->is_string() || terminal->get_ref<const std::string&>().empty()) {
    why = "no terminal name";
    return false;
  }
  long long typ, result, attempts;
  // typ and result may be negative down to INT_MIN; attempts must be at least 0.
  if (!IntField(parsed, "typ", std::numeric_limits<int>::min(), typ)) {
    why = "no whole number \"typ\"";
    return false;
  }
  if (!IntField(parsed, "result", std::numeric_limits<int>::min(), result)) {
    why = "no result code";
    return false;
  }
  if (!IntField(parsed, "attempts", 0, attempts)) {
    why = "no number of attempts";
    return false;
  }
  const auto started = parsed.find("started");
  std::string startedText;
  // A missing key and a value of another type are refused alike; null is accepted and leaves
  // startedText empty.
  if (started == parsed.end() || !(started->is_null() || started->is_string())) {
    why = "no \"started\" (a time or null)";
    return false;
  }
  if (started->is_string()) {
    startedText = started->get<std::string>();
    if (!ParseIsoUtc(startedText)) {
      why = "\"started\" is no UTC time";
      return false;
    }
  }
  // No fleet run lasts a billion seconds (some 31 years).
  const auto seconds = parsed.find("seconds");
  // is_number also accepts integers, which get<double> converts.
  if (seconds == parsed.end() || !seconds->is_number() || !std::isfinite(seconds->get<double>()) ||
      seconds->get<double>() < 0 || seconds->get<double>() > 1e9) {
    why = "no number of seconds";
    return false;
  }
  // No attempts must go with a null start, and any attempt with a start time: attempts 0 with a
  // time, or 2 with null, is refused.
  if ((attempts == 0) != startedText.empty()) {
    why = "\"started\" and \"attempts\" disagree";
    return false;
  }
  // The reset makes fields the line does not carry, such as recorded and reason, fall back to
  // their defaults instead of keeping an earlier line's values.
  record = RunRecord();
  record.terminal = terminal->get<std::string>();
  record.typ = static_cast<int>(typ);
  record.result = static_cast<int>(result);
  record.attempts = static_cast<int>(attempts);
  record.started = std::move(startedText);
  record.seconds = seconds->get<double>();
  // Whether the terminal table has the terminal's row; reports of older versions do not say.
  const auto recorded = parsed.find("recorded");
  if (recorded != parsed.end() && recorded->is_boolean()) record.recorded = recorded->get<bool>();
  // Why a name got no run, where the fleet said.
  const auto reason = parsed.find("reason");
  if (reason != parsed.end() && reason->is_string()) record.reason = reason->get<std::string>();
  return true;
}

}  // namespace kestrov::fleet
