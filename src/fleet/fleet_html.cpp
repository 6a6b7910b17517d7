/*
 * Builds one self-contained HTML page for a fleet run from its run records. FleetPage first counts
 * the records per result code and per class, then writes the head with the inline style and a
 * legend. It follows with one tile per record and a timeline, which AppendTimeline draws as SVG
 * bars in lanes. The page ends with a table per result code and a table of failed terminals. Each
 * class name written into the page comes from ResultClass and must match a class in kStyle. Text
 * taken from records or the heading goes through HtmlText first.
 */
#include "fleet/fleet_html.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>

#include "base/result_meaning.h"
#include "base/text.h"
#include "fleet/name_encoding.h"
#include "fleet/report_reader.h"

namespace kestrov::fleet {

namespace {

// Each result class sets both background and fill, so one class name colours the div tiles and the
// SVG rects alike.
constexpr char kStyle[] =
    "body{font:14px/1.4 sans-serif;margin:1em 2em;color:#222;background:#fff}"
    "h1{font-size:1.4em}h2{font-size:1.15em;margin-top:1.5em}"
    "table{border-collapse:collapse}td,th{padding:2px 10px;text-align:left;border-bottom:1px solid #ddd}"
    "td.n{text-align:right;font-variant-numeric:tabular-nums}"
    ".tiles{display:flex;flex-wrap:wrap;gap:2px;max-width:100%}"
    ".tile{width:12px;height:12px;border-radius:2px}"
    ".swatch{display:inline-block;width:12px;height:12px;border-radius:2px;margin-right:4px;"
    "vertical-align:middle}"
    ".legend span{margin-right:1.5em;white-space:nowrap}"
    ".ok{background:#2e7d32;fill:#2e7d32}"
    ".unreachable{background:#c62828;fill:#c62828}"
    ".refused{background:#ef6c00;fill:#ef6c00}"
    ".stopped{background:#757575;fill:#757575}"
    ".other{background:#6a1b9a;fill:#6a1b9a}"
    ".retried{stroke:#000;stroke-width:1;stroke-dasharray:3 2}"
    ".restart{stroke:#000;stroke-width:2}"
    "svg.timeline{width:100%;max-width:1200px;height:auto;border:1px solid #ddd}"
    "svg text{font:11px sans-serif;fill:#444}"
    ".axis{stroke:#bbb;stroke-width:1}";

struct ClassInfo {
  const char* name;
  const char* label;
};
// Gives the legend's order and wording; each name must equal a string ResultClass returns, because
// FleetPage looks up its per-class counts by that string.
constexpr ClassInfo kClasses[] = {
    {"ok", "success"},
    {"unreachable", "unreachable"},
    {"refused", "refused by the terminal"},
    {"stopped", "stopped or not started"},
    {"other", "other failure"},
};

std::string Number(double value) { return Format("%.1f", value); }

// A time span on the axis, as a person reads it.
std::string Clock(double seconds) {
  // Rounds to whole seconds before choosing a form, so 59.6 becomes 60 and prints "1:00", while
  // 3725 prints "1:02:05".
  const auto whole = static_cast<long long>(std::llround(seconds));
  if (whole < 60) return Format("%llds", whole);
  if (whole < 3600) return Format("%lld:%02lld", whole / 60, whole % 60);
  return Format("%lld:%02lld:%02lld", whole / 3600, whole / 60 % 60, whole % 60);
}

// "&#10;" is a newline character reference, so the browser shows the tooltip on several lines.
// With no attempts the run never started, so its seconds are left out.
std::string Title(const RunRecord& record) {
  std::string title = HtmlText(record.terminal);
  title += Format("&#10;%d ", record.result) + HtmlText(ResultMeaning(record.result));
  if (record.attempts > 0) {
    title += Format("&#10;%s s", Number(record.seconds).c_str());
    if (record.attempts > 1) title += Format(", %d attempts", record.attempts);
  } else {
    title += "&#10;not started";
  }
  return title;
}

// `start` and `end` are absolute seconds, from ParseIsoUtc plus the run's seconds. `record` points
// into the caller's vector and is used only during AppendTimeline.
struct Bar {
  double start;
  double end;
  const RunRecord* record;
  const std::vector<double>* restarts;  // null: not known
};

void AppendTimeline(std::string& page, const std::vector<RunRecord>& records,
                    const std::vector<std::vector<double>>& restarts) {
  std::vector<Bar> bars;
  // `restarts` is matched to records by index before any record is skipped. When it is shorter
  // than `records`, the later bars get no restart marks.
  for (std::size_t i = 0; i < records.size(); ++i) {
    const RunRecord& record = records[i];
    if (record.attempts == 0) continue;
    const std::optional<double> start = ParseIsoUtc(record.started);
    if (!start) continue;
    bars.push_back({*start, *start + record.seconds, &record, i < restarts.size() ? &restarts[i] : nullptr});
  }
  if (bars.empty()) {
    page += "<p>No run was started.</p>\n";
    return;
  }
  // Lane assignment needs bars in start order. The sort is stable, so runs that start at the same
  // moment keep their record order.
  std::stable_sort(bars.begin(), bars.end(), [](const Bar& a, const Bar& b) { return a.start < b.start; });
  double first = bars.front().start;
  double last = first;
  for (const Bar& bar : bars) last = std::max(last, bar.end);
  // A floor of one second keeps the divisions below finite when every bar has zero length.
  const double span = std::max(last - first, 1.0);

  // Each run in the first lane that is free at its start: as many lanes as runs went on at once.
  std::vector<double> laneEnds;
  // Each bar goes into the lowest lane whose last end is not after its start. With runs [0,10],
  // [5,8] and [9,12], the second run takes lane 1 because lane 0 is busy until 10. The third then
  // reuses lane 1, since 8 ≤ 9, so two lanes result.
  std::vector<std::size_t> lanes(bars.size());
  for (std::size_t i = 0; i < bars.size(); ++i) {
    std::size_t lane = 0;
    while (lane < laneEnds.size() && laneEnds[lane] > bars[i].start) ++lane;
    if (lane == laneEnds.size()) laneEnds.push_back(0);
    laneEnds[lane] = bars[i].end;
    lanes[i] = lane;
  }
  constexpr double kWidth = 1000;
  constexpr double kLeft = 10;
  constexpr double kAxis = 22;
  const double plot = kWidth - 2 * kLeft;
  // Splits 480 units among the lanes, clamped to 2..12. Ten lanes give 12, a hundred give 4.8, and
  // a thousand give 2, which makes the picture taller than 480. The axis labels use the extra 26
  // units below the lanes.
  const double laneHeight = std::clamp(480.0 / static_cast<double>(laneEnds.size()), 2.0, 12.0);
  const double height = static_cast<double>(laneEnds.size()) * laneHeight + kAxis + 4;

  page += Format("<svg class=\"timeline\" viewBox=\"0 0 %.0f %.0f\" "
                 "role=\"img\" aria-label=\"runs over time\">\n",
                 kWidth, height);
  // Ticks at a round step, at most about ten of them.
  static constexpr double kSteps[] = {1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 900, 1800, 3600, 7200, 21600, 43200, 86400};
  // The largest step is kept when even it yields more than ten ticks. A span of 95 s picks 10 s
  // (9.5 ≤ 10), giving ticks at 0 through 90.
  double step = kSteps[std::size(kSteps) - 1];
  for (double candidate : kSteps) {
    if (span / candidate <= 10) {
      step = candidate;
      break;
    }
  }
  const double axisY = static_cast<double>(laneEnds.size()) * laneHeight + 2;
  // The small tolerance keeps the tick that lands exactly on `span` despite rounding in repeated
  // addition.
  for (double at = 0; at <= span + 1e-9; at += step) {
    const double x = kLeft + at / span * plot;
    page += Format("<line class=\"axis\" x1=\"%.1f\" y1=\"0\" x2=\"%.1f\" y2=\"%.1f\"/>"
                   "<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"middle\">%s</text>\n",
                   x, x, axisY + 4, x, axisY + 16, Clock(at).c_str());
  }
  for (std::size_t i = 0; i < bars.size(); ++i) {
    const Bar& bar = bars[i];
    // Maps time linearly onto the 980-unit plot, which begins 10 units in. The one-unit minimum
    // width keeps very short runs visible.
    const double x = kLeft + (bar.start - first) / span * plot;
    const double width = std::max((bar.end - bar.start) / span * plot, 1.0);
    const double y = static_cast<double>(lanes[i]) * laneHeight;
    // Adding " retried" for more than one attempt applies the dashed outline from kStyle.
    page += Format("<rect class=\"%s%s\" x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\"><title>",
                   ResultClass(bar.record->result), bar.record->attempts > 1 ? " retried" : "", x,
                   y + 0.5, width, std::max(laneHeight - 1, 1.0));
    // The tile holds the meaning; the bar names the terminal and its time only.
    page += HtmlText(bar.record->terminal) + Format(" %d, %s s", bar.record->result,
                                                    Number(bar.record->seconds).c_str());
    page += "</title></rect>\n";
    if (bar.restarts == nullptr) continue;
    for (double offset : *bar.restarts) {
      // Offsets outside the bar's own duration are dropped, so every mark stays on its bar.
      if (offset < 0 || offset > bar.end - bar.start) continue;
      const double at = x + offset / span * plot;
      page += Format("<line class=\"restart\" x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\"/>\n", at,
                     y, at, y + std::max(laneHeight, 1.0));
    }
  }
  page += "</svg>\n";
  // Prints the earliest run's start time as the record stored it, not reformatted.
  page += "<p>From " + HtmlText(bars.front().record->started) + Format(" for %s", Clock(last - first).c_str()) +
          "; a dashed outline marks a run started more than once (its terminal was not reached "
          "at first), a black stroke each new start where it is known.</p>\n";
}

}  // namespace

// The checks run in order and the first match wins. So a code that IsConnectFailure accepts is
// "unreachable" even when it falls in 100..999.
const char* ResultClass(int result) {
  if (result == 0) return "ok";
  if (IsConnectFailure(result)) return "unreachable";
  if (result >= 100 && result <= 999) return "refused";
  if (result == 10004 || result == kResultNotStarted || result == kResultWithoutCode) return "stopped";
  return "other";
}

// Decodes one UTF-8 code point per step and copies valid ones as their original bytes. Control
// characters, DEL and the C1 range (0x80–0x9F) are replaced with U+FFFD.
std::string HtmlText(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 16);
  for (std::size_t i = 0; i < text.size();) {
    const auto decoded = DecodeUtf8(text, i);
    if (!decoded) {
      // An undecodable byte becomes U+FFFD and decoding moves on by one byte only, so the next
      // valid sequence is still found.
      out += "\xEF\xBF\xBD";
      ++i;
      continue;
    }
    const auto [code, length] = *decoded;
    switch (code) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default:
        if (code < 0x20 || code == 0x7F || (code >= 0x80 && code < 0xA0)) {
          out += "\xEF\xBF\xBD";
        } else {
          out.append(text.substr(i, length));
        }
    }
    i += length;
  }
  return out;
}

std::string FleetPage(const std::vector<RunRecord>& records, std::string_view heading,
                      const std::vector<std::vector<double>>& restarts) {
  // std::map orders the results table by ascending code.
  std::map<int, std::size_t> perResult;
  std::map<std::string, std::size_t> perClass;
  std::size_t failed = 0;
  for (const RunRecord& record : records) {
    ++perResult[record.result];
    ++perClass[ResultClass(record.result)];
    // Any nonzero result counts as failed, including runs that never started.
    if (record.result != 0) ++failed;
  }

  std::string page;
  // Reserves roughly 300 bytes per record to avoid repeated regrowth; the page may still grow past
  // this.
  page.reserve(1024 + records.size() * 300);
  page += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n";
  page += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
  page += "<title>" + HtmlText(heading) + "</title>\n<style>" + kStyle + "</style>\n</head>\n<body>\n";
  page += "<h1>" + HtmlText(heading) + "</h1>\n";
  page += Format("<p id=\"totals\">%zu terminals, %zu succeeded, %zu failed or not started.</p>\n",
                 records.size(), records.size() - failed, failed);

  page += "<h2>Terminals</h2>\n<p class=\"legend\">";
  for (const ClassInfo& info : kClasses) {
    page += Format("<span><i class=\"swatch %s\"></i>%s: %zu</span>", info.name, info.label,
                   perClass.count(info.name) ? perClass[info.name] : std::size_t{0});
  }
  page += "</p>\n<div class=\"tiles\" id=\"tiles\">\n";
  for (const RunRecord& record : records) {
    // `data-result` keeps the raw code next to the class for anything that reads the page.
    page += Format("<div class=\"tile %s\" data-result=\"%d\" title=\"", ResultClass(record.result),
                   record.result);
    page += Title(record);
    page += "\"></div>\n";
  }
  page += "</div>\n<h2>Timeline</h2>\n";
  AppendTimeline(page, records, restarts);

  page += "<h2>Results</h2>\n<table id=\"results\">\n<tr><th>Result</th><th>Terminals</th><th>Meaning</th></tr>\n";
  for (const auto& [code, count] : perResult) {
    page += Format("<tr><td class=\"n\"><i class=\"swatch %s\"></i>%d</td><td class=\"n\">%zu</td><td>",
                   ResultClass(code), code, count);
    page += HtmlText(ResultMeaning(code)) + "</td></tr>\n";
  }
  page += "</table>\n";

  page += "<h2>Failed terminals</h2>\n";
  if (failed == 0) {
    page += "<p>None.</p>\n";
  } else {
    page += "<table id=\"failed\">\n<tr><th>Terminal</th><th>Result</th><th>Meaning</th>"
            "<th>Attempts</th><th>Seconds</th></tr>\n";
    // Failed rows follow the input order. A run with no attempts gets an empty seconds cell.
    for (const RunRecord& record : records) {
      if (record.result == 0) continue;
      page += "<tr><td>" + HtmlText(record.terminal) + Format("</td><td class=\"n\">%d</td><td>", record.result) +
              HtmlText(ResultMeaning(record.result)) +
              Format("</td><td class=\"n\">%d</td><td class=\"n\">%s</td></tr>\n", record.attempts,
                     record.attempts > 0 ? Number(record.seconds).c_str() : "");
    }
    page += "</table>\n";
  }
  page += "</body>\n</html>\n";
  return page;
}

}  // namespace kestrov::fleet
