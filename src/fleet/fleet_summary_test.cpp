// Reading reports back, `kestrov-fleet summary` over real report files, and the page of a run.
// The page in a real browser: tests/e2e/fleet_e2e_test.cpp.
#include <gtest/gtest.h>

#include <regex>

#include "fleet/fleet_html.h"
#include "fleet/fleet_report.h"
#include "fleet/fleet_summary.h"
#include "fleet/report_reader.h"
#include "test_support.h"

namespace kestrov::fleet {
namespace {

// Builds a report record of Typ 30 with the given start and duration; with attempts 0 it leaves
// the start empty and the seconds at 0, the shape of a terminal that never got a run.
RunRecord Record(const std::string& terminal, int result, int attempts = 1, double seconds = 1.5,
                 const std::string& started = "2026-12-13T07:01:02Z") {
  RunRecord record;
  record.terminal = terminal;
  record.typ = 30;
  record.result = result;
  record.attempts = attempts;
  record.started = attempts > 0 ? started : "";
  record.seconds = attempts > 0 ? seconds : 0;
  // Set so that a record read back, whose console is expected to be empty, shows that the report
  // line does not carry this text.
  record.console = "Ergebnis\n";
  return record;
}

// Each record goes through ReportLine and back through ParseReportLine: plain, UTF-8 with quotes
// and angle brackets, never started, and a negative result with zero seconds on a leap day.
TEST(ReportReader, ReadsWhatTheRunWritesAndPassesOverFieldsItDoesNotKnow) {
  const RunRecord cases[] = {
      Record("kasse-1", 0, 1, 2.25),
      Record("k\xC3\xA4sse \"<2>\"", 10061, 3, 7.5),
      Record("never", kResultNotStarted, 0),
      Record("T", -99999, 1, 0, "2024-02-29T23:59:59Z"),
  };
  for (const RunRecord& written : cases) {
    std::string line = ReportLine(written);
    // ReportLine ends with a line feed; ParseReportLine gets the line without it, as the summary's
    // reader hands it over.
    line.pop_back();
    // A run that found no row for its terminal says so; a field of a newer version is passed over.
    std::string unrecorded = line;
    const std::size_t at = unrecorded.find("\"recorded\":null");
    ASSERT_NE(at, std::string::npos) << line;
    // 15 is the length of "recorded":null, so exactly that key and value become "recorded":false.
    unrecorded.replace(at, 15, "\"recorded\":false");
    // Drops the closing brace and appends a "reason" holding an object instead of text; the line
    // must still parse.
    unrecorded = unrecorded.substr(0, unrecorded.size() - 1) + ",\"reason\":{\"x\":[1]}}";
    for (const std::string& text : {line, unrecorded}) {
      RunRecord read;
      std::string why;
      ASSERT_TRUE(ParseReportLine(text, read, why)) << text << ": " << why;
      // A written null reads back as no value; the changed line reads back as false.
      EXPECT_EQ(read.recorded, text == line ? std::nullopt : std::optional<bool>(false));
      EXPECT_EQ(read.terminal, written.terminal);
      EXPECT_EQ(read.typ, 30);
      EXPECT_EQ(read.result, written.result);
      EXPECT_EQ(read.attempts, written.attempts);
      EXPECT_EQ(read.started, written.started);
      EXPECT_DOUBLE_EQ(read.seconds, written.seconds);
      EXPECT_TRUE(read.console.empty());
    }
  }
  // A name the fleet refused keeps its reason.
  RunRecord refused = Record("T\xC3\xA4", 1, 0);
  refused.reason = "the name holds a zero byte";
  std::string line = ReportLine(refused);
  line.pop_back();
  RunRecord read;
  std::string why;
  ASSERT_TRUE(ParseReportLine(line, read, why)) << line << ": " << why;
  EXPECT_EQ(read.reason, refused.reason);
}

// Each line below must be refused with a reason: empty, not JSON, an array, cut short, no or empty
// or numeric terminal, a result that is text, a fraction or beyond int, negative attempts, a start
// that is no UTC time, negative, missing or huge seconds, a null start with an attempt, a start
// with no attempt, no typ, and a line longer than kReportLineLimit.
TEST(ReportReader, RejectsLinesThatAreNoReportLineAndSaysWhy) {
  // The fields after the terminal, without braces, so each case can wrap or cut them.
  const std::string good =
      R"("typ":30,"result":0,"attempts":1,"started":"2026-12-13T07:01:02Z","seconds":1.5)";
  const std::string cases[] = {
      "",
      "not json",
      "[1,2]",
      "{\"terminal\":\"T\"," + good,  // cut short
      "{" + good + "}",
      "{\"terminal\":\"\"," + good + "}",
      "{\"terminal\":7," + good + "}",
      R"({"terminal":"T","typ":30,"result":"0","attempts":1,"started":"2026-12-13T07:01:02Z","seconds":1.5})",
      R"({"terminal":"T","typ":30,"result":0.5,"attempts":1,"started":"2026-12-13T07:01:02Z","seconds":1.5})",
      R"({"terminal":"T","typ":30,"result":4294967296,"attempts":1,"started":"2026-12-13T07:01:02Z","seconds":1})",
      R"({"terminal":"T","typ":30,"result":18446744073709551615,"attempts":1,"started":"2026-12-13T07:01:02Z","seconds":1})",
      R"({"terminal":"T","typ":30,"result":0,"attempts":-1,"started":"2026-12-13T07:01:02Z","seconds":1.5})",
      R"({"terminal":"T","typ":30,"result":0,"attempts":1,"started":"yesterday","seconds":1.5})",
      R"({"terminal":"T","typ":30,"result":0,"attempts":1,"started":"2026-12-13T07:01:02Z","seconds":-1})",
      R"({"terminal":"T","typ":30,"result":0,"attempts":1,"started":"2026-12-13T07:01:02Z"})",
      R"({"terminal":"T","typ":30,"result":0,"attempts":1,"started":"2026-12-13T07:01:02Z","seconds":1e300})",
      R"({"terminal":"T","typ":30,"result":0,"attempts":1,"started":null,"seconds":1.5})",
      R"({"terminal":"T","typ":30,"result":0,"attempts":0,"started":"2026-12-13T07:01:02Z","seconds":0})",
      R"({"terminal":"T","result":0,"attempts":1,"started":"2026-12-13T07:01:02Z","seconds":1.5})",
      "{\"terminal\":\"" + std::string(kReportLineLimit, 'x') + "\"," + good + "}",
  };
  for (const std::string& line : cases) {
    RunRecord record;
    std::string why;
    EXPECT_FALSE(ParseReportLine(line, record, why)) << line.substr(0, 200);
    EXPECT_FALSE(why.empty()) << line.substr(0, 200);
  }
}

// Only the form YYYY-MM-DDTHH:MM:SS with optional fraction and a closing Z parses; real calendar
// days only (2024-02-29 yes, 2023-02-29 no), hours below 24, no offset, no space for the T.
TEST(ReportReader, UtcTimesAsTheRunWritesThem) {
  struct Case {
    const char* text;
    double seconds;  // < 0: none
  };
  const Case cases[] = {
      {"1970-01-01T00:00:00Z", 0},
      {"2026-12-13T07:01:02Z", 1797145262},
      {"2024-02-29T00:00:00Z", 1709164800},
      {"2000-03-01T00:00:00.250Z", 951868800.25},
      {"2023-02-29T00:00:00Z", -1},
      {"2026-13-01T00:00:00Z", -1},
      {"2026-12-13 07:01:02Z", -1},
      {"2026-12-13T07:01:02", -1},
      {"2026-12-13T24:00:00Z", -1},
      {"2026-12-13T07:01:02.Z", -1},
      {"2026-12-13T07:01:02+01:00", -1},
      {"", -1},
  };
  for (const Case& c : cases) {
    const auto parsed = ParseIsoUtc(c.text);
    if (c.seconds < 0) {
      EXPECT_FALSE(parsed) << c.text;
    } else {
      ASSERT_TRUE(parsed) << c.text;
      EXPECT_DOUBLE_EQ(*parsed, c.seconds) << c.text;
    }
  }
  // What the run writes reads back as the same time.
  const auto now = std::chrono::system_clock::now();
  const auto whole = std::chrono::floor<std::chrono::seconds>(now);
  // IsoUtc drops the fraction of a second, so it reads back as the whole second.
  EXPECT_DOUBLE_EQ(ParseIsoUtc(IsoUtc(now)).value_or(-1),
                   static_cast<double>(whole.time_since_epoch().count()));
  const auto later = whole + std::chrono::milliseconds(250);
  // 19 is the length of YYYY-MM-DDTHH:MM:SS; the millisecond form puts ".250" there, before the Z.
  EXPECT_EQ(IsoUtcMilliseconds(later), IsoUtc(whole).insert(19, ".250"));
  EXPECT_DOUBLE_EQ(ParseIsoUtc(IsoUtcMilliseconds(later)).value_or(-1),
                   static_cast<double>(whole.time_since_epoch().count()) + 0.25);
}

// Writes each report from records into a temporary folder and runs the command, clearing both
// outputs first so a case never sees an earlier case's text.
class SummaryCommandTest : public ::testing::Test {
 protected:
  std::string Report(const std::string& name, const std::vector<RunRecord>& records) {
    std::string text;
    for (const RunRecord& record : records) text += ReportLine(record);
    test::WriteFile(dir_.File(name), text);
    return dir_.File(name);
  }
  int Run(const std::vector<std::string>& args) {
    out_.clear();
    err_.clear();
    return SummaryCommand(args, out_, err_);
  }
  test::TempDir dir_;
  std::string out_;
  std::string err_;
};

// Wall time: A starts at 07:00:00, B ends at 07:00:01 plus 9 seconds, so 07:00:10; C ends at
// 07:00:06; "never" has no start and is passed over; 10 seconds in all. B's 10061 and the
// unstarted run make the result 1.
TEST_F(SummaryCommandTest, ShardsReadAsOneRunWithTheRunsSummaryAndOneReport) {
  const std::string a = Report("report-0.json", {Record("A", 0, 1, 2.0, "2026-12-13T07:00:00Z"),
                                                 Record("B", 10061, 3, 9.0, "2026-12-13T07:00:01Z")});
  const std::string b = Report("report-1.json", {Record("C", 0, 1, 1.0, "2026-12-13T07:00:05Z"),
                                                 Record("never", kResultNotStarted, 0)});
  // An empty report adds no terminal but still counts among the reports.
  const std::string empty = Report("report-2.json", {});
  EXPECT_EQ(Run({a, b, empty, "--report", dir_.File("all.json"), "--html", dir_.File("all.html")}), 1)
      << err_;
  EXPECT_EQ(err_, "");
  // The run's own summary over the same records, the time from the first start to the last end.
  Summary expected;
  for (const RunRecord& record : {Record("A", 0, 1, 2.0), Record("B", 10061, 3, 9.0),
                                  Record("C", 0, 1, 1.0), Record("never", kResultNotStarted, 0)})
    expected.Add(record);
  // The expected records carry the default start, yet the text must match: only the 10 seconds
  // from WallSeconds carry the times.
  EXPECT_EQ(out_, expected.Text(10.0));
  // The merged report is the files' lines in the order the files were named.
  EXPECT_EQ(test::ReadFile(dir_.File("all.json")), test::ReadFile(a) + test::ReadFile(b));
  const std::string page = test::ReadFile(dir_.File("all.html"));
  EXPECT_NE(page.find("4 terminals from 3 reports"), std::string::npos);

  // Every terminal ended with 0: 0; a Windows shard's CR LF and an empty last line are read too.
  const std::string good = Report("good.json", {Record("A", 0), Record("A", 0)});
  // A CR LF first makes an empty line, which is skipped; the line's own CR is stripped; the final
  // extra line feed is another empty line. A, A and D make 3 terminals.
  test::WriteFile(dir_.File("crlf.json"), ReportLine(Record("D", 0)).insert(0, "\r\n") + "\r\n\n");
  EXPECT_EQ(Run({good, dir_.File("crlf.json")}), 0) << err_;
  EXPECT_NE(out_.find("3 terminals, 3 succeeded, 0 failed"), std::string::npos) << out_;
}

TEST_F(SummaryCommandTest, WhatCannotBeReadOrWrittenEndsWithTwoAndSaysWhere) {
  const std::string a = Report("a.json", {Record("kasse-1", 0), Record("kasse-2", 0)});
  // KASSE-1 clashes with kasse-1 because names are compared by TerminalKey, not as written.
  const std::string b = Report("b.json", {Record("kasse-3", 0), Record("KASSE-1", 0)});
  std::string broken = ReportLine(Record("x", 0)) + ReportLine(Record("y", 0));
  broken += broken.substr(0, 30) + "\n";
  test::WriteFile(dir_.File("broken.json"), broken);
  // The bytes after the last line feed form a second line without an end, which must still be
  // checked.
  test::WriteFile(dir_.File("binary.json"), ReportLine(Record("x", 0)) + std::string("\0\x01\xFF", 3));
  struct Case {
    std::vector<std::string> args;
    std::string said;
  };
  // Reading the same file twice clashes at its first line with the file itself; /dev/full opens
  // but fails on writing, which WriteWholeFile sees at the write, flush or close; a missing folder
  // fails at the open; no REPORT or an unknown option is a usage error.
  const std::vector<Case> cases = {
      {{a, b}, "b.json:2: the terminal KASSE-1 is in " + a},
      {{a, a}, "a.json:1: the terminal kasse-1 is in " + a},
      {{a, dir_.File("broken.json")}, "broken.json:3: no report line"},
      {{dir_.File("binary.json")}, "binary.json:2: no report line"},
      {{a, dir_.File("missing.json")}, "cannot read the report " + dir_.File("missing.json")},
      {{dir_.path()}, "is a folder"},
      {{a, "--report", "/dev/full"}, "cannot write /dev/full"},
      {{a, "--html", "/dev/full"}, "cannot write /dev/full"},
      {{a, "--html", dir_.File("no/such/folder/page.html")}, "cannot write"},
      {{}, "REPORT"},
      {{a, "--bogus"}, "--bogus"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Run(c.args), 2) << c.said;
    EXPECT_NE(err_.find(c.said), std::string::npos) << err_;
  }
  // The help goes to the output with exit status 0, and its usage line is the one the formatter
  // supplies.
  EXPECT_EQ(Run({"--help"}), 0);
  EXPECT_NE(out_.find("kestrov-fleet summary [--report FILE] [--html FILE] REPORT..."), std::string::npos);
}

// Fixes which result codes fall into each class of the page, then how HtmlText makes text safe for
// HTML: the five special characters become entities, and every byte of an invalid sequence (stray,
// overlong, surrogate) and every control character becomes U+FFFD; valid multi-byte characters
// pass as they are.
TEST(FleetPage, ResultClassesAndEscapedText) {
  const std::pair<int, const char*> classes[] = {
      {0, "ok"},         {10061, "unreachable"},      {10060, "unreachable"}, {11001, "unreachable"},
      {530, "refused"},  {421, "refused"},             {10004, "stopped"},     {kResultNotStarted, "stopped"},
      {kResultWithoutCode, "stopped"}, {kResultProgramNotRun, "other"}, {10037, "other"},
      {99, "other"},     {-99999, "other"},            {1, "other"},
  };
  for (const auto& [code, name] : classes) EXPECT_STREQ(ResultClass(code), name) << code;

  const std::pair<std::string, std::string> texts[] = {
      {"kasse-1", "kasse-1"},
      {"<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;"},
      {"\"><img src=x onerror=alert(1)>", "&quot;&gt;&lt;img src=x onerror=alert(1)&gt;"},
      {"a'b&c", "a&#39;b&amp;c"},
      {"k\xC3\xA4sse", "k\xC3\xA4sse"},
      {"k\xE4sse", "k\xEF\xBF\xBDsse"},            // a Windows-1252 byte
      {"\xC0\xBC", "\xEF\xBF\xBD\xEF\xBF\xBD"},     // an overlong '<'
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate
      {"a\nb\x1b[2J", "a\xEF\xBF\xBD" "b\xEF\xBF\xBD[2J"},
      {std::string("a\0b", 3), "a\xEF\xBF\xBD" "b"},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
  };
  for (const auto& [text, html] : texts) EXPECT_EQ(HtmlText(text), html) << text;
}

TEST(FleetPage, OneTilePerTerminalWithItsClassEvenAtTenThousand) {
  std::vector<RunRecord> records;
  // Eight codes repeat over the terminals: 3 of 8 succeed, 1 of 8 (10061) has 3 attempts, 1 of 8
  // never started, so 1250 each for the last two and 6250 failed.
  const int codes[] = {0, 0, 0, 10061, 530, 10004, kResultNotStarted, -99999};
  for (int i = 0; i < 10000; ++i) {
    const int code = codes[i % 8];
    // Every 97th name carries markup characters, which the page must escape.
    RunRecord record = Record("kasse-" + std::to_string(i) + (i % 97 == 0 ? "<b>\"&" : ""), code,
                              code == kResultNotStarted ? 0 : (code == 10061 ? 3 : 1), 1 + i % 13);
    // Sixteen terminals share each start second; unstarted ones have no start.
    record.started = code == kResultNotStarted ? "" : IsoUtc(std::chrono::system_clock::time_point(
                                                          std::chrono::seconds(1796886062 + i / 16)));
    records.push_back(record);
  }
  // The run knows when a terminal was started again: a stroke on its bar each time.
  std::vector<std::vector<double>> restarts(records.size());
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (records[i].attempts == 3) restarts[i] = {0.25, 0.75};
  }
  const std::string page = FleetPage(records, "kestrov-fleet: <Typ 30>", restarts);
  // Ten thousand tiles, bars and rows must stay under 4 MiB.
  EXPECT_LT(page.size(), 4u * 1024 * 1024);
  EXPECT_EQ(page.find("<b>"), std::string::npos);
  EXPECT_EQ(page.find("<Typ"), std::string::npos);
  // Tiles come in record order; each title begins with the escaped name and an encoded line feed.
  const std::regex tile("<div class=\"tile ([a-z]+)\" data-result=\"(-?[0-9]+)\" title=\"([^\"]*)\">");
  std::size_t count = 0;
  for (auto it = std::sregex_iterator(page.begin(), page.end(), tile); it != std::sregex_iterator(); ++it) {
    ASSERT_LT(count, records.size());
    const RunRecord& record = records[count++];
    EXPECT_EQ((*it)[1].str(), ResultClass(record.result));
    EXPECT_EQ((*it)[2].str(), std::to_string(record.result));
    EXPECT_EQ((*it)[3].str().rfind(HtmlText(record.terminal) + "&#10;", 0), 0u) << (*it)[3].str();
  }
  EXPECT_EQ(count, records.size());
  // Every started run on the time axis, the retried ones marked; every failed one in the table.
  std::size_t bars = 0, retried = 0, failedRows = 0;
  for (std::size_t at = 0; (at = page.find("<rect class=\"", at)) != std::string::npos; ++at) {
    ++bars;
    // 13 is the length of <rect class=", so the next quote closes the class value; the 8
    // characters before it must be " retried".
    if (page.compare(page.find('"', at + 13) - 8, 8, " retried") == 0) ++retried;
  }
  for (std::size_t at = 0; (at = page.find("<tr><td>", at)) != std::string::npos; ++at) ++failedRows;
  // One bar per started run: 10000 less the 1250 never started.
  EXPECT_EQ(bars, 10000u - 1250u);
  EXPECT_EQ(retried, 1250u);
  EXPECT_EQ(failedRows, 6250u);
  std::size_t strokes = 0;
  for (std::size_t at = 0; (at = page.find("<line class=\"restart\"", at)) != std::string::npos; ++at) ++strokes;
  // Two restart strokes for each of the 1250 runs with three attempts.
  EXPECT_EQ(strokes, 2u * 1250u);
}

}  // namespace
}  // namespace kestrov::fleet
