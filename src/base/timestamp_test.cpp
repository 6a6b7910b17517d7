/*
 * Tests MakeTimestamp's layouts and offsets, FileSizeBin's sizes and refusals, and
 * IsTerminalTime's date checks. ZoneScope sets TZ for one test and puts the earlier value back
 * when it is destroyed. Utc builds each instant as UTC, so every expected string follows from the
 * pinned zone alone.
 */
#include "base/timestamp.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "test_support.h"

namespace kestrov {
namespace {

// Pins the host's zone for the duration of a test.
class ZoneScope {
 public:
  explicit ZoneScope(const char* zone) {
    // The old value is copied into old_ before SetEnv runs, because the pointer that getenv
    // returned may become invalid once TZ changes.
    const char* old = std::getenv("TZ");
    had_ = old != nullptr;
    if (had_) old_ = old;
    test::SetEnv("TZ", zone);
  }
  // When TZ was unset before, nullptr is passed back to SetEnv instead of an empty string.
  ~ZoneScope() { test::SetEnv("TZ", had_ ? old_.c_str() : nullptr); }

 private:
  bool had_ = false;
  std::string old_;
};

std::time_t Utc(int year, int month, int day, int hour, int minute, int second) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
#ifdef _WIN32
  return _mkgmtime(&tm);
#else
  return timegm(&tm);
#endif
}

TEST(MakeTimestamp, LayoutsOfLocalTime) {
  ZoneScope zone("UTC");
  std::time_t t = Utc(2024, 2, 3, 9, 5, 7);
  EXPECT_EQ(MakeTimestamp("yyyymmddhhminss", kLocalTime, t), "20240203090507");
  EXPECT_EQ(MakeTimestamp("ddmmyyyyhhminss", kLocalTime, t), "03022024090507");
  EXPECT_EQ(MakeTimestamp("YyyyMmDdHhMiNss", kLocalTime, t), "20240203090507");
}

TEST(MakeTimestamp, LocalTimeFollowsHostZone) {
  // The POSIX rule puts the host one hour east in winter and two hours east from the last Sunday
  // of March to the last Sunday of October, so noon UTC reads 13:00 in January and 14:00 in July.
  ZoneScope zone("CET-1CEST,M3.5.0,M10.5.0/3");
  EXPECT_EQ(MakeTimestamp("yyyymmddhhminss", kLocalTime, Utc(2024, 1, 15, 12, 0, 0)),
            "20240115130000");
  EXPECT_EQ(MakeTimestamp("yyyymmddhhminss", kLocalTime, Utc(2024, 7, 15, 12, 0, 0)),
            "20240715140000");
}

struct OffsetCase {
  const char* hostZone;
  int offset;
  std::time_t now;
  const char* expected;
};

void PrintTo(const OffsetCase& c, std::ostream* os) {
  *os << c.hostZone << " " << c.offset << " -> " << c.expected;
}

class MakeTimestampOffset : public testing::TestWithParam<OffsetCase> {};

TEST_P(MakeTimestampOffset, ShiftsUtcAndNormalises) {
  const OffsetCase& c = GetParam();
  ZoneScope zone(c.hostZone);
  EXPECT_EQ(MakeTimestamp("yyyymmddhhminss", c.offset, c.now), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MakeTimestampOffset,
    testing::Values(
        // No daylight saving on the host: plain UTC plus the offset.
        OffsetCase{"UTC", 0, Utc(2024, 6, 1, 10, 20, 30), "20240601102030"},
        OffsetCase{"UTC", -90, Utc(2024, 1, 1, 0, 30, 0), "20231231230000"},
        OffsetCase{"UTC", 330, Utc(2024, 12, 31, 20, 0, 0), "20250101013000"},
        OffsetCase{"UTC", 840, Utc(2024, 2, 28, 12, 0, 0), "20240229020000"},
        // A host in daylight saving adds its bias, in winter it does not.
        OffsetCase{"CET-1CEST,M3.5.0,M10.5.0/3", 60, Utc(2024, 7, 1, 10, 0, 0), "20240701120000"},
        OffsetCase{"CET-1CEST,M3.5.0,M10.5.0/3", 60, Utc(2024, 1, 1, 10, 0, 0), "20240101110000"}));

TEST(MakeTimestamp, UnknownFormatReturnsPreviousResult) {
  ZoneScope zone("UTC");
  std::string first = MakeTimestamp("ddmmyyyyhhminss", kLocalTime, Utc(2023, 5, 6, 7, 8, 9));
  // "hhmmss" is not a known layout, so the 2030 instant is ignored and the previous result comes
  // back; an empty format does the same.
  EXPECT_EQ(MakeTimestamp("hhmmss", kLocalTime, Utc(2030, 1, 1, 0, 0, 0)), first);
  EXPECT_EQ(MakeTimestamp("", 0, Utc(2030, 1, 1, 0, 0, 0)), "06052023070809");
}

TEST(FileSizeBin, SizesAndMissingFile) {
  test::TempDir dir;
  test::WriteFile(dir.path() + "/empty", "");
  test::WriteFile(dir.path() + "/data", std::string(1300, 'x'));
  EXPECT_EQ(FileSizeBin(dir.path() + "/empty"), 0);
  EXPECT_EQ(FileSizeBin(dir.path() + "/data"), 1300);

  testing::internal::CaptureStderr();
  EXPECT_EQ(FileSizeBin(dir.path() + "/missing"), -1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "FileSizeBin Error: : No such file or directory\n");
}

// Only a regular file has a size: a directory is no file of the largest size there is, and a
// FIFO or a device is refused before anything could block on it or read it without end.
TEST(FileSizeBin, NoRegularFileIsRefused) {
  test::TempDir dir;
  struct Case {
    std::string path;
    const char* reason;
  };
  std::vector<Case> cases = {{dir.path(), "Is a directory"}};
#ifndef _WIN32
  const std::string fifo = dir.path() + "/fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  cases.push_back({fifo, "Invalid argument"});
  cases.push_back({"/dev/zero", "Invalid argument"});
#endif
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    testing::internal::CaptureStderr();
    EXPECT_EQ(FileSizeBin(c.path), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              std::string("FileSizeBin Error: : ") + c.reason + "\n");
  }
}

TEST(IsTerminalTime, RealDatesAndTimesOnly) {
  struct Case {
    const char* time;
    bool real;
  };
  // "24120000000000" is 24 December of year 0000 and passes because any year is taken; 29 February
  // passes in 2024 and 2000 but not in 1900 or 2026, and the last rows fail on their length or on
  // non-digits.
  const Case cases[] = {
      {"01012024120000", true},  {"31122025235959", true},  {"29022024000000", true},
      {"29022000000000", true},  {"24120000000000", true},  {"29022026000000", false},
      {"29021900000000", false}, {"31042026000000", false}, {"31022026120000", false},
      {"00012026000000", false}, {"01002026000000", false}, {"01132026000000", false},
      {"01012026240000", false}, {"01012026236000", false}, {"01012026235960", false},
      {"01012026246000", false}, {"32132026250000", false}, {"00000000000000", false},
      {"0101202612000", false},  {"010120261200000", false}, {"2412x000000000", false},
      {"NOW00000000000", false}, {"-1012024120000", false}, {" 1012024120000", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsTerminalTime(c.time), c.real) << c.time;
}

}  // namespace
}  // namespace kestrov
