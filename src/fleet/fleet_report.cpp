/*
 * Turns each finished terminal's RunRecord into a JSON report line and adds it to a Summary, whose
 * Text gives the closing account. Console output is cut to kConsoleLimit bytes around a marker and
 * converted from Windows-1252 to UTF-8; times become ISO 8601 UTC strings. Summary stores only
 * counters for a success and keeps at most five slowest and twenty unrecorded names.
 */
#include "fleet/fleet_report.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <nlohmann/json.hpp>

#include "base/text.h"
#include "fleet/name_encoding.h"

namespace kestrov::fleet {

namespace {

// A run's console bytes (Windows-1252, CR LF read as LF) as UTF-8.
std::string Cp1252ToUtf8(std::string_view bytes) {
  std::string lines;
  lines.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size(); ++i) {
    // Only a CR directly followed by LF is dropped: "a\r\nb\r" becomes "a\nb\r".
    if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') continue;
    lines += bytes[i];
  }
  return Windows1252ToUtf8(lines);
}

std::string Seconds(double seconds) { return Format("%.1f s", seconds); }

constexpr std::size_t kSlowestShown = 5;
// Terminals without a row named in the summary: a screenful.
constexpr std::size_t kUnrecordedShown = 20;

}  // namespace

std::string ConsoleForReport(std::string_view written) {
  if (written.size() <= kConsoleLimit) return Cp1252ToUtf8(written);
  constexpr std::string_view kCut = "\n[...]\n";
  // With kConsoleLimit 4096 and the 7-byte marker each end keeps (4096 - 7) / 2 = 2044 bytes, 4095
  // bytes in all before the UTF-8 conversion, which can lengthen it.
  const std::size_t part = (kConsoleLimit - kCut.size()) / 2;
  std::string kept(written.substr(0, part));
  kept += kCut;
  kept += written.substr(written.size() - part);
  return Cp1252ToUtf8(kept);
}

std::string IsoUtc(std::chrono::system_clock::time_point when) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
  std::tm utc{};
#ifdef _WIN32
  // gmtime_s takes the result first and the time second, the reverse of gmtime_r.
  gmtime_s(&utc, &seconds);
#else
  gmtime_r(&seconds, &utc);
#endif
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

std::string IsoUtcMilliseconds(std::chrono::system_clock::time_point when) {
  // Flooring leaves a remainder of 0 to 999 ms, inserted before the trailing 'Z': "...:02Z"
  // becomes "...:02.250Z".
  const auto whole = std::chrono::floor<std::chrono::seconds>(when);
  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(when - whole).count();
  std::string text = IsoUtc(whole);
  text.insert(text.size() - 1, Format(".%03d", static_cast<int>(millis)));
  return text;
}

std::string ReportLine(const RunRecord& record) {
  nlohmann::ordered_json line;
  line["terminal"] = record.terminal;
  line["typ"] = record.typ;
  line["result"] = record.result;
  line["meaning"] = ResultMeaning(record.result);
  line["attempts"] = record.attempts;
  if (record.started.empty()) {
    line["started"] = nullptr;
  } else {
    line["started"] = record.started;
  }
  // Hundredths are all a person reads; the rest is noise in a diff of two reports.
  line["seconds"] = static_cast<double>(static_cast<long long>(record.seconds * 100 + 0.5)) / 100;
  line["console"] = record.console;
  if (record.recorded) {
    line["recorded"] = *record.recorded;
  } else {
    line["recorded"] = nullptr;
  }
  if (!record.reason.empty()) line["reason"] = record.reason;
  // Compact one-line output; the replace handler writes invalid UTF-8 as U+FFFD instead of
  // throwing.
  return line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

void Summary::Add(const RunRecord& record) {
  ++perResult_[record.result];
  // Comparing the optional with false holds only when the row is known to be missing; an absent
  // value is not counted.
  if (record.recorded == false) {
    ++unrecorded_;
    if (unrecordedShown_.size() < kUnrecordedShown) unrecordedShown_.push_back(record.terminal);
  }
  // Any nonzero code counts as failed, not-started terminals included.
  if (record.result == 0) {
    ++succeeded_;
  } else {
    ++failed_;
    failures_.push_back({record.terminal, record.result, record.attempts});
  }
  // Never-started terminals stay out of the slowest list.
  if (record.attempts == 0) return;
  slowest_.push_back({record.terminal, record.seconds});
  // Sorted longest first after each insert and cut back to kSlowestShown; the stable sort keeps
  // the earlier of two equal durations.
  std::stable_sort(slowest_.begin(), slowest_.end(),
                   [](const Slow& a, const Slow& b) { return a.seconds > b.seconds; });
  if (slowest_.size() > kSlowestShown) slowest_.pop_back();
}

std::string Summary::Text(double wallSeconds) const {
  std::string text = Format("kestrov-fleet: %zu terminals, %zu succeeded, %zu failed or not started, %s\n",
                            succeeded_ + failed_, succeeded_, failed_, Seconds(wallSeconds).c_str());
  text += "Results:\n";
  for (const auto& [code, count] : perResult_)
    text += Format("  %8d  %6zu  %s\n", code, count, ResultMeaning(code).c_str());
  if (!slowest_.empty()) {
    text += "Slowest terminals:\n";
    for (const Slow& slow : slowest_)
      text += "  " + LogSafe(slow.terminal) + "  " + Seconds(slow.seconds) + "\n";
  }
  if (!failures_.empty()) {
    text += "Failed terminals:\n";
    for (const Failure& failure : failures_) {
      text += Format("  %s  %d  %s, attempts %d\n", LogSafe(failure.terminal).c_str(),
                     failure.result, ResultMeaning(failure.result).c_str(), failure.attempts);
    }
  }
  if (unrecorded_ > 0) {
    text += Format("Not recorded: %zu terminals have no row in the terminal table:\n", unrecorded_);
    for (const std::string& terminal : unrecordedShown_) text += "  " + LogSafe(terminal) + "\n";
    if (unrecorded_ > unrecordedShown_.size())
      text += Format("  ... and %zu more\n", unrecorded_ - unrecordedShown_.size());
  }
  return text;
}

}  // namespace kestrov::fleet
