// The communication log shared by every run of the installation.
#pragma once

#include <cstdint>
#include <functional>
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
//
// Every run of the installation appends to the same file: the append and the rotation happen
// under one exclusive lock on the lock file beside the log (the log's name with ".lck"), and the
// line goes out in one write. A run that does not get the lock within kCommLogLockWaitMs still
// writes its line, but leaves a due rotation to the next run that holds the lock; from then on
// its lines only try the lock, without waiting again (ctx.logLockGivenUp).
void WriteCommLog(const RunContext& ctx, std::string_view text);

inline constexpr int64_t kCommLogLockWaitMs = 3000;

// The lock file of the log at `logPath`: the same folder and name, extension ".lck".
std::string CommLogLockPath(const std::string& logPath);

// Test seams, set while no line is being written. `pause` runs in a rotation between its size
// check and its rename (lock held); an empty function removes it. The lock wait defaults to
// kCommLogLockWaitMs.
void SetCommLogRotationPause(std::function<void()> pause);
void SetCommLogLockWait(int64_t milliseconds);

}  // namespace kestrov
