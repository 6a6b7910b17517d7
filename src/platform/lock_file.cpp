// The one-hold lock, made of the system's open, take and close of a lock file.
#include "platform/files.h"

namespace kestrov::platform {

LockHandle LockFileExclusive(const std::string& path, int64_t timeoutMs) {
  LockHandle file = OpenLockFile(path);
  if (TakeLock(file, timeoutMs)) return file;
  CloseLockFile(file);
  return kNoLock;
}

void UnlockFile(LockHandle lock) { CloseLockFile(lock); }

}  // namespace kestrov::platform
