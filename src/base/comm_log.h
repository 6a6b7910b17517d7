// The communication log shared by every run of the installation.
#pragma once

#include <string_view>

#include "base/run_context.h"

namespace kestrov {

inline constexpr long long kCommLogLimitBytes = 10485760;
inline constexpr char kCommLogPath[] = "..\\..\\Quarvelon_php\\log\\ZoraRirmLog.txt";
inline constexpr char kCommLogBackupPath[] = "..\\..\\Quarvelon_php\\log\\ZoraRirmLog.bak";

// Appends `text` and a line end to the run's log, storing every line end as CR LF on every
// platform. The file is opened and closed for this one line. When the file is larger than
// 10,485,760 bytes after the write, it becomes the backup file (replacing an earlier one).
// Failures are silent: the line is lost and the run goes on.
void WriteCommLog(const RunContext& ctx, std::string_view text);

}  // namespace kestrov
