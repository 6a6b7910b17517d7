// kestrov-fleet summary: the reports of a fleet's shards read as the report of one run.
#pragma once

#include <string>
#include <vector>

namespace kestrov::fleet {

// Writes `bytes` to the file at `path` (created or emptied); false with `error` set when any
// part of it, the close included, could not be written.
bool WriteWholeFile(const std::string& path, const std::string& bytes, std::string& error);

// `kestrov-fleet summary [--report FILE] [--html FILE] REPORT...` with `args` the words after
// "summary": reads every report, checks that no terminal appears in two of them, and puts the
// run's summary over all of them into `out` (with --help, the usage). Messages for standard
// error go into `err`. Returns 0 when every terminal ended with 0, 1 when any did not, 2 when an
// option is wrong, a report cannot be read, a line is no report line (its file and line number
// said), a terminal appears in two reports or --report or --html cannot be written.
int SummaryCommand(const std::vector<std::string>& args, std::string& out, std::string& err);

}  // namespace kestrov::fleet
