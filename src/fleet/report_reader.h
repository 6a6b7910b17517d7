// kestrov-fleet's report read back: the lines ReportLine writes, from any shard and version
// (fields a reader does not know are passed over).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "fleet/fleet_report.h"

namespace kestrov::fleet {

// The longest line a report holds: a console of kConsoleLimit bytes, each written as a six-byte
// escape, with room for the other fields.
inline constexpr std::size_t kReportLineLimit = 64 * 1024;

// One report line (without its line end) as a record: a JSON object with a non-empty string
// "terminal", integers "typ", "result" and "attempts" (not negative), "started" a time as
// IsoUtc writes it or null, "seconds" a number from 0 to 1e9, and a "reason" when it has one.
// The console is not kept. False with
// `why` (a few words, no input text) when the line is none.
bool ParseReportLine(std::string_view line, RunRecord& record, std::string& why);

// Seconds since 1970-01-01 of "YYYY-MM-DDTHH:MM:SSZ" (a fraction of the second allowed), or
// nullopt for any other text.
std::optional<double> ParseIsoUtc(std::string_view text);

}  // namespace kestrov::fleet
