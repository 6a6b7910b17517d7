// The report reader of `kestrov-fleet summary`: the input is a report file. Every line is read on
// its own; a line read as a record is written again and reads back as the same record; the
// summary over the file ends with 2 exactly when a line is no report line, and the page of what
// it read holds no markup of the input.
#include <cstdint>
#include <string>
#include <string_view>

#include "fleet/fleet_html.h"
#include "fleet/fleet_report.h"
#include "fleet/fleet_summary.h"
#include "fleet/report_reader.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kestrov::fleet;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<RunRecord> records;
  bool allRead = true;
  std::size_t at = 0;
  while (at < input.size()) {
    std::size_t end = input.find('\n', at);
    if (end == std::string_view::npos) end = input.size();
    std::string_view line = input.substr(at, end - at);
    at = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) continue;
    RunRecord record;
    std::string why;
    if (!ParseReportLine(line, record, why)) {
      KESTROV_FUZZ_REQUIRE(!why.empty());
      allRead = false;
      continue;
    }
    std::string again = ReportLine(record);
    again.pop_back();
    RunRecord reread;
    KESTROV_FUZZ_REQUIRE(ParseReportLine(again, reread, why));
    KESTROV_FUZZ_REQUIRE(reread.terminal == record.terminal && reread.result == record.result &&
                         reread.typ == record.typ && reread.attempts == record.attempts &&
                         reread.started == record.started);
    records.push_back(std::move(record));
  }

  const std::string page = FleetPage(records, "fuzz");
  const std::string_view tiles = std::string_view(page).substr(page.find("<div class=\"tiles\""));
  KESTROV_FUZZ_REQUIRE(tiles.find("<script") == std::string_view::npos);
  for (const RunRecord& record : records) {
    const std::string text = HtmlText(record.terminal);
    KESTROV_FUZZ_REQUIRE(text.find_first_of("<>\"'") == std::string::npos);
  }

  // The same through the command, over a file: 2 exactly when a line was no report line (one
  // file: no terminal can be in two).
  const std::string path = kestrov::fuzz::ScratchDir() + "/report.json";
  kestrov::fuzz::WriteWholeFile(path, data, size);
  std::string out;
  std::string err;
  const int status = SummaryCommand({path}, out, err);
  KESTROV_FUZZ_REQUIRE((status == 2) == !allRead);
  return 0;
}
