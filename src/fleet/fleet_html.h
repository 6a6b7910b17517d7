// A picture of a fleet run: one HTML page that a browser shows without network access and
// without running a script.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "fleet/fleet_report.h"

namespace kestrov::fleet {

// The class of a result code as the page colours it: "ok" (0), "unreachable" (the terminal was
// not reached: IsConnectFailure), "refused" (the terminal answered with a code of its own, 100
// to 999), "stopped" (a stop request, not started, killed) or "other".
const char* ResultClass(int result);

// Text for the page: the HTML-special characters as references, control characters and bytes
// that are no UTF-8 as U+FFFD.
std::string HtmlText(std::string_view text);

// The page: the counts per result code with their meanings, one tile per record in the given
// order (coloured by ResultClass, the terminal's name, result, meaning, attempts and seconds as
// its title), the runs on one time axis from the first start to the last end (runs started
// more than once outlined), the failed terminals as a table. `heading` names the run.
// `restarts`, when given, holds per record the seconds after its first start at which it was
// started again, each marked on its bar (a report does not keep them; a run knows them).
std::string FleetPage(const std::vector<RunRecord>& records, std::string_view heading,
                      const std::vector<std::vector<double>>& restarts = {});

}  // namespace kestrov::fleet
