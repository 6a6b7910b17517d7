#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <thread>

#include "platform/files.h"
#include "platform/interrupt.h"

namespace kestrov::platform {

std::string NativePath(std::string_view installationPath) {
  std::string path(installationPath);
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  return path;
}

long long AppendToFile(const std::string& path, std::string_view bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return -1;
  // One write: a stream would cut a long line into buffer-sized writes, between which another
  // process's line could land.
  const char* data = bytes.data();
  size_t left = bytes.size();
  bool ok = true;
  while (left > 0) {
    ssize_t written = ::write(fd, data, left);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      ok = false;
      break;
    }
    data += written;
    left -= static_cast<size_t>(written);
  }
  struct stat status {};
  long long size = ok && ::fstat(fd, &status) == 0 ? static_cast<long long>(status.st_size) : -1;
  if (::close(fd) != 0) size = -1;
  return size;
}

namespace {

long long Refuse(std::string* reason, int error) {
  if (reason != nullptr) *reason = std::strerror(error);
  return -1;
}

int NotRegular(mode_t mode) { return S_ISDIR(mode) ? EISDIR : EINVAL; }

}  // namespace

long long RegularFileSize(const std::string& path, std::string* reason) {
  struct stat before {};
  if (::stat(path.c_str(), &before) != 0) return Refuse(reason, errno);
  if (!S_ISREG(before.st_mode)) return Refuse(reason, NotRegular(before.st_mode));
  // Opened only to learn that it can be read; without blocking, in case it has just been
  // replaced by a FIFO. What is then open is checked again.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return Refuse(reason, errno);
  struct stat opened {};
  int rc = ::fstat(fd, &opened);
  int error = errno;
  ::close(fd);
  if (rc != 0) return Refuse(reason, error);
  if (!S_ISREG(opened.st_mode)) return Refuse(reason, NotRegular(opened.st_mode));
  return static_cast<long long>(opened.st_size);
}

PathKind KindAt(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0)
    return errno == ENOENT ? PathKind::kMissing : PathKind::kOther;
  return S_ISREG(info.st_mode) ? PathKind::kRegular : PathKind::kOther;
}

PathKind ReadRegularFile(const std::string& path, std::string* bytes) {
  bytes->clear();
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? PathKind::kMissing : PathKind::kOther;
  struct stat info {};
  bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  if (ok) bytes->reserve(static_cast<size_t>(info.st_size));
  char buffer[64 * 1024];
  while (ok) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    bytes->append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  if (!ok) bytes->clear();
  return ok ? PathKind::kRegular : PathKind::kOther;
}

namespace {

// The lock file at `path`, opened for reading (all a lock needs, so that runs of other users
// share a file one of them made): never through a link, never blocking, and only a regular
// file. -1 when it cannot be.
int OpenLockFileAt(const std::string& path, bool create) {
  const int fd = ::open(
      path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | (create ? O_CREAT : 0), 0666);
  if (fd < 0) return -1;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

LockHandle TryLockExistingFile(const std::string& path) {
  const int fd = OpenLockFileAt(path, false);
  if (fd < 0) return kNoLock;
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return fd;
  ::close(fd);
  return kNoLock;
}

LockHandle OpenLockFile(const std::string& path) {
  const int fd = OpenLockFileAt(path, true);
  return fd < 0 ? kNoLock : fd;
}

bool TakeLock(LockHandle file, int64_t timeoutMs) {
  if (file == kNoLock) return false;
  const int fd = static_cast<int>(file);
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  std::chrono::milliseconds pause(1);
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno != EWOULDBLOCK && errno != EINTR) return false;
    Clock::time_point now = Clock::now();
    if (now >= deadline) return false;
    std::this_thread::sleep_for(std::min<Clock::duration>(pause, deadline - now));
    pause = std::min(pause * 2, std::chrono::milliseconds(20));
  }
}

void ReleaseLock(LockHandle file) {
  if (file != kNoLock) ::flock(static_cast<int>(file), LOCK_UN);
}

void CloseLockFile(LockHandle file) {
  // Closing the only descriptor of the open file releases its lock.
  if (file != kNoLock) ::close(static_cast<int>(file));
}

LockWaitEnd LockFileExclusiveUnlessStopped(const std::string& path, int64_t timeoutMs,
                                           LockHandle* lock) {
  *lock = kNoLock;
  int fd = OpenLockFileAt(path, true);
  if (fd < 0) return LockWaitEnd::kCannotOpen;
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  // Between attempts the wait sleeps on the stop request's pipe, which wakes it at once.
  const int wake = static_cast<int>(InterruptWakeHandle());
  int pauseMs = 1;
  LockWaitEnd end = LockWaitEnd::kTimedOut;
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      *lock = fd;
      return LockWaitEnd::kHeld;
    }
    if (errno != EWOULDBLOCK && errno != EINTR) break;
    if (InterruptRequested()) {
      end = LockWaitEnd::kStopped;
      break;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) break;
    pollfd stop{wake, POLLIN, 0};
    ::poll(&stop, wake >= 0 ? 1 : 0, static_cast<int>(std::min<int64_t>(pauseMs, left.count())));
    pauseMs = std::min(pauseMs * 2, 50);
  }
  ::close(fd);
  return end;
}

bool MakeDirectory(const std::string& path) {
  if (::mkdir(path.c_str(), 0777) == 0) return true;
  struct stat info {};
  return errno == EEXIST && ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool RemoveFile(const std::string& path) {
  return std::remove(path.c_str()) == 0 || errno == ENOENT;
}

bool RenameFile(const std::string& from, const std::string& to) {
  return std::rename(from.c_str(), to.c_str()) == 0;
}

std::string_view FileNameOf(std::string_view path) {
  // "Z:d.app" is a name like any other here.
  return path.substr(path.find_last_of("\\/") + 1);  // npos + 1 == 0
}

bool RenameOver(const std::string& from, const std::string& to) {
  struct stat old {};
  if (::lstat(to.c_str(), &old) == 0 && S_ISREG(old.st_mode) &&
      ::chmod(from.c_str(), old.st_mode & 07777) != 0) {
    return false;
  }
  return std::rename(from.c_str(), to.c_str()) == 0;
}

std::filesystem::path PathOf(std::string_view nativePath) {
  return std::filesystem::path(nativePath);
}

std::string NativeText(const std::filesystem::path& path) { return path.string(); }

std::string MakePrivateFolder(const std::string& parent) {
  std::string base = parent.empty() ? std::string("./") : parent;
  if (base.back() != '/') base += '/';
  std::string path = base + kPrivateFolderPrefix + "XXXXXX";
  // mkdtemp makes it with mode 0700 under a name of its own.
  if (::mkdtemp(path.data()) == nullptr) return std::string();
  return path;
}

void RemoveAbandonedFolders(const std::string& parent, std::string_view prefix,
                            std::string_view lockName) {
  std::string base = parent.empty() ? std::string("./") : parent;
  if (base.back() != '/') base += '/';
  DIR* folder = ::opendir(base.c_str());
  if (folder == nullptr) return;
  while (const dirent* entry = ::readdir(folder)) {
    const std::string_view name = entry->d_name;
    if (name.substr(0, prefix.size()) != prefix) continue;
    const std::string path = base + std::string(name);
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) continue;
    const LockHandle lock = TryLockExistingFile(path + '/' + std::string(lockName));
    if (lock == kNoLock) continue;
    // Its owner is gone: nobody else takes the lock of a folder being removed, as nobody lives
    // to hold it.
    RemoveFolder(path);
    UnlockFile(lock);
  }
  ::closedir(folder);
}

LockHandle LockAsOwner(const std::string& folder, std::string_view lockName) {
  const std::string pending = folder + "/" + std::string(lockName) + ".new";
  const LockHandle lock = LockFileExclusive(pending, 0);
  if (lock == kNoLock) return kNoLock;
  // The lock belongs to the open file, whatever name it has.
  if (std::rename(pending.c_str(), (folder + "/" + std::string(lockName)).c_str()) != 0) {
    UnlockFile(lock);
    RemoveFile(pending);
    return kNoLock;
  }
  return lock;
}

bool RemoveFolder(const std::string& path) {
  std::error_code error;
  std::filesystem::remove_all(path, error);
  return !error;
}

}  // namespace kestrov::platform
