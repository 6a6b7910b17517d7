// The communication log shared by every run of the installation.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/files.h"

namespace kestrov {

inline constexpr long long kCommLogLimitBytes = 10485760;
inline constexpr char kCommLogPath[] = "..\\..\\Quarvelon_php\\log\\ZoraRirmLog.txt";
inline constexpr char kCommLogBackupPath[] = "..\\..\\Quarvelon_php\\log\\ZoraRirmLog.bak";

// One run's view of the log: the log's path and its backup's, the log's lock file (opened with
// the run's first line and kept open to its end) and whether the run has given up waiting for
// that lock. A log without a path drops its lines.
class CommLog {
 public:
  CommLog() = default;
  CommLog(std::string path, std::string backupPath);
  ~CommLog();
  CommLog(CommLog&& other) noexcept;
  CommLog& operator=(CommLog&& other) noexcept;
  CommLog(const CommLog&) = delete;
  CommLog& operator=(const CommLog&) = delete;

  const std::string& path() const { return path_; }
  const std::string& backupPath() const { return backupPath_; }

 private:
  friend void WriteCommLog(CommLog& log, std::string_view text);

  std::string path_;
  std::string backupPath_;
  platform::LockHandle lockFile_ = platform::kNoLock;
  // Set once a line did not get the lock in time (another process holds it, stuck): the
  // further lines no longer wait for it, they only try it.
  bool lockGivenUp_ = false;
};

// Appends `text` and a line end to the log, storing every line end as CR LF on every platform.
// The log file is opened and closed for this one line. When the file is larger than 10,485,760
// bytes after the write, it becomes the backup file (replacing an earlier one). Failures are
// silent: the line is lost and the run goes on.
//
// Every run of the installation appends to the same file: the append and the rotation happen
// under one exclusive lock on the lock file beside the log (the log's name with ".lck"), and the
// line goes out in one write. A run that does not get the lock within kCommLogLockWaitMs still
// writes its line, but leaves a due rotation to the next run that holds the lock; from then on
// its lines only try the lock, without waiting again.
void WriteCommLog(CommLog& log, std::string_view text);

inline constexpr int64_t kCommLogLockWaitMs = 3000;

// The path of `name` in the folder of the log at `logPath` (the working directory when the path
// names no folder), with the separator the log path uses.
std::string PathBesideLog(const std::string& logPath, std::string_view name);

// The lock file of the log at `logPath`: the same folder and name, extension ".lck".
std::string CommLogLockPath(const std::string& logPath);

// Test seams, set while no line is being written. `pause` runs in a rotation between its size
// check and its rename (lock held); an empty function removes it. The lock wait defaults to
// kCommLogLockWaitMs.
void SetCommLogRotationPause(std::function<void()> pause);
void SetCommLogLockWait(int64_t milliseconds);

}  // namespace kestrov
