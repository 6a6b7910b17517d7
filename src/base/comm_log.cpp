#include "base/comm_log.h"

#include "platform/files.h"

namespace kestrov {

namespace {

std::function<void()>& RotationPause() {
  static std::function<void()> pause;
  return pause;
}

int64_t& LockWaitMs() {
  static int64_t wait = kCommLogLockWaitMs;
  return wait;
}

// Held for one line: released on every path out of the write.
class CommLogLock {
 public:
  CommLogLock(const std::string& logPath, int64_t waitMs)
      : lock_(platform::LockFileExclusive(CommLogLockPath(logPath), waitMs)) {}
  ~CommLogLock() { platform::UnlockFile(lock_); }
  CommLogLock(const CommLogLock&) = delete;
  CommLogLock& operator=(const CommLogLock&) = delete;
  bool held() const { return lock_ != platform::kNoLock; }

 private:
  platform::LockHandle lock_;
};

}  // namespace

std::string CommLogLockPath(const std::string& logPath) {
  size_t name = logPath.find_last_of("\\/");
  size_t dot = logPath.rfind('.');
  if (dot == std::string::npos || (name != std::string::npos && dot < name)) {
    return logPath + ".lck";
  }
  return logPath.substr(0, dot) + ".lck";
}

void SetCommLogRotationPause(std::function<void()> pause) { RotationPause() = std::move(pause); }

void SetCommLogLockWait(int64_t milliseconds) { LockWaitMs() = milliseconds; }

void WriteCommLog(const RunContext& ctx, std::string_view text) {
  if (ctx.logPath.empty()) return;
  // The installation's readers expect what a Windows text stream writes: each LF becomes CR LF.
  std::string bytes;
  bytes.reserve(text.size() + 8);
  for (char c : text) {
    if (c == '\n') bytes += '\r';
    bytes += c;
  }
  bytes += "\r\n";
  // A run that found the file over the limit must rename it before any other run writes or
  // checks the size: otherwise a run delayed between its check and its rename moves another
  // run's fresh log over the backup, and the full log is gone.
  // A lock that one line could not get in time is held elsewhere for good, most likely by a run
  // that hangs: waiting for it on every line would stretch a run by the wait per line.
  CommLogLock lock(ctx.logPath, ctx.logLockGivenUp ? 0 : LockWaitMs());
  if (!lock.held()) ctx.logLockGivenUp = true;
  long long size = platform::AppendToFile(ctx.logPath, bytes);
  if (lock.held() && size > kCommLogLimitBytes) {
    if (RotationPause()) RotationPause()();
    platform::RemoveFile(ctx.logBackupPath);
    platform::RenameFile(ctx.logPath, ctx.logBackupPath);
  }
}

}  // namespace kestrov
