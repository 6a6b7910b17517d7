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
class CommLogHold {
 public:
  CommLogHold(platform::LockHandle file, int64_t waitMs)
      : file_(file), held_(platform::TakeLock(file, waitMs)) {}
  ~CommLogHold() {
    if (held_) platform::ReleaseLock(file_);
  }
  CommLogHold(const CommLogHold&) = delete;
  CommLogHold& operator=(const CommLogHold&) = delete;
  bool held() const { return held_; }

 private:
  platform::LockHandle file_;
  bool held_;
};

}  // namespace

std::string PathBesideLog(const std::string& logPath, std::string_view name) {
  const size_t cut = logPath.find_last_of("\\/");
  if (cut == std::string::npos) return std::string(name);
  return logPath.substr(0, cut + 1) + std::string(name);
}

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

CommLog::CommLog(std::string path, std::string backupPath)
    : path_(std::move(path)), backupPath_(std::move(backupPath)) {}

CommLog::~CommLog() { platform::CloseLockFile(lockFile_); }

CommLog::CommLog(CommLog&& other) noexcept
    : path_(std::move(other.path_)),
      backupPath_(std::move(other.backupPath_)),
      lockFile_(other.lockFile_),
      lockGivenUp_(other.lockGivenUp_) {
  other.lockFile_ = platform::kNoLock;
}

CommLog& CommLog::operator=(CommLog&& other) noexcept {
  if (this != &other) {
    platform::CloseLockFile(lockFile_);
    path_ = std::move(other.path_);
    backupPath_ = std::move(other.backupPath_);
    lockFile_ = other.lockFile_;
    lockGivenUp_ = other.lockGivenUp_;
    other.lockFile_ = platform::kNoLock;
  }
  return *this;
}

void WriteCommLog(CommLog& log, std::string_view text) {
  if (log.path_.empty()) return;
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
  // The lock file is opened once for the run; a line that could not open it tries again.
  if (log.lockFile_ == platform::kNoLock) {
    log.lockFile_ = platform::OpenLockFile(CommLogLockPath(log.path_));
  }
  CommLogHold lock(log.lockFile_, log.lockGivenUp_ ? 0 : LockWaitMs());
  if (!lock.held()) log.lockGivenUp_ = true;
  long long size = platform::AppendToFile(log.path_, bytes);
  if (lock.held() && size > kCommLogLimitBytes) {
    if (RotationPause()) RotationPause()();
    platform::RemoveFile(log.backupPath_);
    platform::RenameFile(log.path_, log.backupPath_);
  }
}

}  // namespace kestrov
