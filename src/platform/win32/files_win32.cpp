#include <sys/stat.h>
#include <sys/types.h>
#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/files.h"
#include "platform/interrupt.h"

namespace kestrov::platform {

std::string NativePath(std::string_view installationPath) { return std::string(installationPath); }

long long AppendToFile(const std::string& path, std::string_view bytes) {
  HANDLE file = CreateFileA(path.c_str(), FILE_APPEND_DATA | FILE_READ_ATTRIBUTES,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return -1;
  // One write: a stream would cut a long line into buffer-sized writes, between which another
  // process's line could land. The size is the file's own, not a stream position.
  DWORD written = 0;
  bool ok = bytes.size() <= MAXDWORD &&
            WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
            written == bytes.size();
  LARGE_INTEGER size{};
  long long result = ok && GetFileSizeEx(file, &size) ? static_cast<long long>(size.QuadPart) : -1;
  if (!CloseHandle(file)) result = -1;
  return result;
}

LockHandle LockFileExclusive(const std::string& path, int64_t timeoutMs) {
  // Read access is all a lock needs, so that runs of other users share a file one of them made.
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return kNoLock;
  const ULONGLONG deadline =
      GetTickCount64() + static_cast<ULONGLONG>(timeoutMs > 0 ? timeoutMs : 0);
  DWORD pause = 1;
  for (;;) {
    OVERLAPPED at{};
    if (LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
      return reinterpret_cast<LockHandle>(file);
    }
    if (GetLastError() != ERROR_LOCK_VIOLATION) break;
    ULONGLONG now = GetTickCount64();
    if (now >= deadline) break;
    Sleep(static_cast<DWORD>(pause < deadline - now ? pause : deadline - now));
    pause = pause * 2 < 20 ? pause * 2 : 20;
  }
  CloseHandle(file);
  return kNoLock;
}

void UnlockFile(LockHandle lock) {
  if (lock == kNoLock) return;
  HANDLE file = reinterpret_cast<HANDLE>(lock);
  OVERLAPPED at{};
  UnlockFileEx(file, 0, 1, 0, &at);
  CloseHandle(file);
}

LockWaitEnd LockFileExclusiveUnlessStopped(const std::string& path, int64_t timeoutMs,
                                           LockHandle* lock) {
  *lock = kNoLock;
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return LockWaitEnd::kCannotOpen;
  const ULONGLONG deadline =
      GetTickCount64() + static_cast<ULONGLONG>(timeoutMs > 0 ? timeoutMs : 0);
  // Between attempts the wait sleeps on the stop request's event, which wakes it at once.
  const HANDLE wake = reinterpret_cast<HANDLE>(InterruptWakeHandle());
  DWORD pause = 1;
  LockWaitEnd end = LockWaitEnd::kTimedOut;
  for (;;) {
    OVERLAPPED at{};
    if (LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
      *lock = reinterpret_cast<LockHandle>(file);
      return LockWaitEnd::kHeld;
    }
    if (GetLastError() != ERROR_LOCK_VIOLATION) break;
    if (InterruptRequested()) {
      end = LockWaitEnd::kStopped;
      break;
    }
    ULONGLONG now = GetTickCount64();
    if (now >= deadline) break;
    const DWORD slice = static_cast<DWORD>(pause < deadline - now ? pause : deadline - now);
    if (wake != INVALID_HANDLE_VALUE) {
      WaitForSingleObject(wake, slice);
    } else {
      Sleep(slice);
    }
    pause = pause * 2 < 50 ? pause * 2 : 50;
  }
  CloseHandle(file);
  return end;
}

bool MakeDirectory(const std::string& path) {
  if (CreateDirectoryA(path.c_str(), nullptr)) return true;
  const DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

long long RegularFileSize(const std::string& path, std::string* reason) {
  struct _stat64 info {};
  if (_stat64(path.c_str(), &info) != 0) {
    if (reason != nullptr) *reason = std::strerror(errno);
    return -1;
  }
  if ((info.st_mode & _S_IFMT) != _S_IFREG) {
    if (reason != nullptr)
      *reason = std::strerror((info.st_mode & _S_IFMT) == _S_IFDIR ? EISDIR : EINVAL);
    return -1;
  }
  std::FILE* file = std::fopen(path.c_str(), "rb");  // readable at all
  if (file == nullptr) {
    if (reason != nullptr) *reason = std::strerror(errno);
    return -1;
  }
  std::fclose(file);
  return static_cast<long long>(info.st_size);
}

bool RemoveFile(const std::string& path) {
  if (DeleteFileA(path.c_str()) != 0) return true;
  // A missing folder means a missing file, as ENOENT does on POSIX.
  DWORD error = GetLastError();
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

bool RenameFile(const std::string& from, const std::string& to) {
  return MoveFileA(from.c_str(), to.c_str()) != 0;
}

}  // namespace kestrov::platform
