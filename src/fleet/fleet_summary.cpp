#include "fleet/fleet_summary.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>

#include "base/text.h"
#include "fleet/fleet_html.h"
#include "fleet/fleet_report.h"
#include "fleet/report_reader.h"
#include "fleet/terminal_list.h"

namespace kestrov::fleet {

namespace {

constexpr int kUsageError = 2;

constexpr char kUsage[] = "Usage: kestrov-fleet summary [--report FILE] [--html FILE] REPORT...\n";

class SummaryFormatter : public CLI::Formatter {
 public:
  std::string make_usage(const CLI::App*, std::string) const override { return kUsage; }
};

// Every report's lines, in the order of the files and of their lines.
struct Reports {
  std::vector<RunRecord> records;
  std::string lines;  // each line as read, with a line feed: the reports as one
};

// Reads one report into `reports`; false with `error` set when the file cannot be read or a line
// is no report line. `seen` holds the terminals of the reports before it (the key and the
// report's file name).
bool ReadReport(const std::string& path, Reports& reports,
                std::map<std::string, const std::string*>& seen, std::string& error) {
  std::error_code failed;
  if (std::filesystem::is_directory(path, failed)) {
    error = "the report " + path + " is a folder";
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot read the report " + path;
    return false;
  }
  std::set<std::string> here;
  std::size_t number = 0;
  for (std::string line; std::getline(in, line);) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // An empty line holds no terminal (an editor's last line end, say).
    if (line.empty()) continue;
    RunRecord record;
    std::string why;
    if (!ParseReportLine(line, record, why)) {
      error = Format("%s:%zu: no report line: %s", path.c_str(), number, why.c_str());
      return false;
    }
    // A name listed twice runs twice and has two lines in its shard's report; the same terminal
    // in two reports is a shard run twice or shards that do not belong together.
    const std::string key = TerminalKey(record.terminal);
    const auto earlier = seen.find(key);
    if (earlier != seen.end()) {
      error = Format("%s:%zu: the terminal %s is in %s too", path.c_str(), number,
                     LogSafe(record.terminal).c_str(), earlier->second->c_str());
      return false;
    }
    here.insert(key);
    reports.records.push_back(std::move(record));
    reports.lines += line;
    reports.lines += '\n';
  }
  if (in.bad() || (!in.eof() && in.fail())) {
    error = "cannot read the report " + path;
    return false;
  }
  for (const std::string& key : here) seen.emplace(key, &path);
  return true;
}

// From the first run's start to the last run's end.
double WallSeconds(const std::vector<RunRecord>& records) {
  std::optional<double> first;
  double last = 0;
  for (const RunRecord& record : records) {
    const std::optional<double> start = ParseIsoUtc(record.started);
    if (!start) continue;
    if (!first || *start < *first) first = *start;
    last = std::max(last, *start + record.seconds);
  }
  return first ? last - *first : 0;
}

}  // namespace

bool WriteWholeFile(const std::string& path, const std::string& bytes, std::string& error) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) {
    error = "cannot write " + path;
    return false;
  }
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  const bool flushed = std::fflush(file) == 0;
  const bool closed = std::fclose(file) == 0;
  if (!written || !flushed || !closed) {
    error = "cannot write " + path + " (incomplete)";
    return false;
  }
  return true;
}

int SummaryCommand(const std::vector<std::string>& args, std::string& out, std::string& err) {
  std::vector<std::string> paths;
  std::string reportPath;
  std::string htmlPath;
  CLI::App app("The summary of a fleet run over the reports of its shards (kestrov-fleet --report).",
               "kestrov-fleet summary");
  app.formatter(std::make_shared<SummaryFormatter>());
  app.allow_windows_style_options(false);
  app.footer(
      "Exit status: 0 when every terminal ended with 0, 1 when any did not, 2 when a report\n"
      "cannot be read, a line is no report line, a terminal is in two reports or an output\n"
      "cannot be written.");
  app.add_option("--report", reportPath, "write the reports as one")->type_name("FILE");
  app.add_option("--html", htmlPath, "write the page of the run (tiles, timeline, failed terminals)")
      ->type_name("FILE");
  app.add_option("reports", paths, "the shards' reports")->type_name("REPORT")->required();
  try {
    app.parse(std::vector<std::string>(args.rbegin(), args.rend()));
  } catch (const CLI::CallForHelp&) {
    out = app.help();
    return 0;
  } catch (const CLI::ParseError& error) {
    err = std::string("kestrov-fleet summary: ") + error.what() + "\n" + kUsage;
    return kUsageError;
  }

  Reports reports;
  std::map<std::string, const std::string*> seen;
  for (const std::string& path : paths) {
    std::string error;
    if (!ReadReport(path, reports, seen, error)) {
      err = "kestrov-fleet summary: " + error + "\n";
      return kUsageError;
    }
  }

  Summary summary;
  for (const RunRecord& record : reports.records) summary.Add(record);
  out = summary.Text(WallSeconds(reports.records));

  std::string error;
  if (!reportPath.empty() && !WriteWholeFile(reportPath, reports.lines, error)) {
    err = "kestrov-fleet summary: " + error + "\n";
    return kUsageError;
  }
  if (!htmlPath.empty()) {
    const std::string heading = Format("kestrov-fleet: %zu terminals from %zu reports",
                                       reports.records.size(), paths.size());
    if (!WriteWholeFile(htmlPath, FleetPage(reports.records, heading), error)) {
      err = "kestrov-fleet summary: " + error + "\n";
      return kUsageError;
    }
  }
  return summary.failed() == 0 ? 0 : 1;
}

}  // namespace kestrov::fleet
