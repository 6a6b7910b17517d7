// What kestrov-fleet tells about the runs: the report's line per terminal and the summary.
#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result_meaning.h"

namespace kestrov::fleet {

// The outcome of one terminal, as the report and the summary show it.
struct RunRecord {
  std::string terminal;
  int typ = 0;
  int result = kResultNotStarted;
  int attempts = 0;     // 0: never started
  std::string started;  // the first attempt's start, ISO 8601 UTC; empty when never started
  double seconds = 0;   // from the first attempt's start to the last one's end
  std::string console;  // what the last attempt printed, as ConsoleForReport gives it
  // Whether the terminal table has the terminal's row: false when the last attempt's start mark
  // found none (the run served the terminal, but nothing of it is recorded); absent when no
  // attempt got as far as its start mark.
  std::optional<bool> recorded;
  std::string reason;   // why no run was started for a name the run would not take; else empty
};

// How much of a run's console output the report keeps.
inline constexpr std::size_t kConsoleLimit = 4096;

// The report line of a terminal: one JSON object with the keys terminal, typ, result, meaning,
// attempts, started (null when never started), seconds, console and recorded (null when not
// known), then reason when the record has one, and a line feed. The terminal's name is UTF-8
// (NameForReport); bytes that are no UTF-8 in it all the same show as U+FFFD.
std::string ReportLine(const RunRecord& record);

// A run's console output as the report holds it: its Windows-1252 bytes as UTF-8 text, CR LF
// read as LF; output longer than kConsoleLimit bytes keeps its first and last part around a
// "[...]" line, kConsoleLimit bytes of the output in all.
std::string ConsoleForReport(std::string_view written);

// "2026-12-13T07:01:02Z".
std::string IsoUtc(std::chrono::system_clock::time_point when);
// With milliseconds: "2026-12-13T07:01:02.250Z".
std::string IsoUtcMilliseconds(std::chrono::system_clock::time_point when);

// Gathers the finished terminals for the closing summary without keeping every record: counts
// per result code, the slowest few, the terminals that failed.
class Summary {
 public:
  void Add(const RunRecord& record);
  std::size_t succeeded() const { return succeeded_; }
  std::size_t failed() const { return failed_; }
  // The summary for a person: runs per result code with the code's meaning, the slowest
  // terminals, the failed ones with their code, how many terminals have no row in the terminal
  // table (and the first of them); `wallSeconds` is the whole fleet run's time.
  std::string Text(double wallSeconds) const;

 private:
  struct Slow {
    std::string terminal;
    double seconds;
  };
  struct Failure {
    std::string terminal;
    int result;
    int attempts;
  };
  std::map<int, std::size_t> perResult_;
  std::vector<Slow> slowest_;
  std::vector<Failure> failures_;
  std::size_t unrecorded_ = 0;
  std::vector<std::string> unrecordedShown_;  // the first of them, a screenful
  std::size_t succeeded_ = 0;
  std::size_t failed_ = 0;
};

}  // namespace kestrov::fleet
