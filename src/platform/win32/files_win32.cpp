#include <sys/stat.h>
#include <sys/types.h>
#include <windows.h>
// After windows.h, which they need.
#include <aclapi.h>
#include <sddl.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/files.h"
#include "platform/interrupt.h"
#include "platform/win32/windows1252.h"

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

namespace {

// Whether the open file is a regular file reached without a reparse point (a link of any kind):
// a disk file, no folder, no device, no pipe.
bool IsPlainFile(HANDLE file) {
  if (GetFileType(file) != FILE_TYPE_DISK) return false;
  BY_HANDLE_FILE_INFORMATION info{};
  return GetFileInformationByHandle(file, &info) &&
         (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
}

// The lock file at `path`, opened for reading (all a lock needs, so that runs of other users
// share a file one of them made): never through a reparse point, and only a regular file.
// INVALID_HANDLE_VALUE when it cannot be; *busy then tells whether another process holds it
// open without sharing, which counts as holding its lock.
HANDLE OpenLockFileAt(const std::string& path, bool create, bool* busy) {
  *busy = false;
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            create ? OPEN_ALWAYS : OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    *busy = GetLastError() == ERROR_SHARING_VIOLATION;
    return INVALID_HANDLE_VALUE;
  }
  if (!IsPlainFile(file)) {
    CloseHandle(file);
    return INVALID_HANDLE_VALUE;
  }
  return file;
}

// Waits at most timeoutMs for the lock, woken by a stop request when `stoppable`.
LockWaitEnd WaitForLock(const std::string& path, int64_t timeoutMs, bool stoppable,
                        LockHandle* lock) {
  *lock = kNoLock;
  const ULONGLONG deadline =
      GetTickCount64() + static_cast<ULONGLONG>(timeoutMs > 0 ? timeoutMs : 0);
  // Between attempts the wait sleeps on the stop request's event, which wakes it at once.
  const HANDLE wake =
      stoppable ? reinterpret_cast<HANDLE>(InterruptWakeHandle()) : INVALID_HANDLE_VALUE;
  HANDLE file = INVALID_HANDLE_VALUE;
  DWORD pause = 1;
  LockWaitEnd end = LockWaitEnd::kTimedOut;
  for (;;) {
    if (file == INVALID_HANDLE_VALUE) {
      bool busy = false;
      file = OpenLockFileAt(path, true, &busy);
      if (file == INVALID_HANDLE_VALUE && !busy) return LockWaitEnd::kCannotOpen;
    }
    if (file != INVALID_HANDLE_VALUE) {
      OVERLAPPED at{};
      if (LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
        *lock = reinterpret_cast<LockHandle>(file);
        return LockWaitEnd::kHeld;
      }
      if (GetLastError() != ERROR_LOCK_VIOLATION) break;
    }
    if (stoppable && InterruptRequested()) {
      end = LockWaitEnd::kStopped;
      break;
    }
    ULONGLONG now = GetTickCount64();
    if (now >= deadline) break;
    const DWORD slice = static_cast<DWORD>(pause < deadline - now ? pause : deadline - now);
    if (wake != INVALID_HANDLE_VALUE && wake != nullptr) {
      WaitForSingleObject(wake, slice);
    } else {
      Sleep(slice);
    }
    pause = pause * 2 < 50 ? pause * 2 : 50;
  }
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  return end;
}

}  // namespace

PathKind KindAt(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? PathKind::kMissing
                                                                          : PathKind::kOther;
  }
  return (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0
             ? PathKind::kRegular
             : PathKind::kOther;
}

PathKind ReadRegularFile(const std::string& path, std::string* bytes) {
  bytes->clear();
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? PathKind::kMissing
                                                                          : PathKind::kOther;
  }
  bool ok = IsPlainFile(file);
  char buffer[64 * 1024];
  while (ok) {
    DWORD n = 0;
    if (!ReadFile(file, buffer, sizeof buffer, &n, nullptr)) ok = false;
    if (!ok || n == 0) break;
    bytes->append(buffer, n);
  }
  CloseHandle(file);
  if (!ok) bytes->clear();
  return ok ? PathKind::kRegular : PathKind::kOther;
}

LockHandle OpenLockFile(const std::string& path) {
  bool busy = false;
  HANDLE file = OpenLockFileAt(path, true, &busy);
  return file == INVALID_HANDLE_VALUE ? kNoLock : reinterpret_cast<LockHandle>(file);
}

bool TakeLock(LockHandle lock, int64_t timeoutMs) {
  if (lock == kNoLock) return false;
  HANDLE file = reinterpret_cast<HANDLE>(lock);
  const ULONGLONG deadline =
      GetTickCount64() + static_cast<ULONGLONG>(timeoutMs > 0 ? timeoutMs : 0);
  DWORD pause = 1;
  for (;;) {
    OVERLAPPED at{};
    if (LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
      return true;
    }
    if (GetLastError() != ERROR_LOCK_VIOLATION) return false;
    ULONGLONG now = GetTickCount64();
    if (now >= deadline) return false;
    Sleep(static_cast<DWORD>(pause < deadline - now ? pause : deadline - now));
    pause = pause * 2 < 20 ? pause * 2 : 20;
  }
}

void ReleaseLock(LockHandle lock) {
  if (lock == kNoLock) return;
  OVERLAPPED at{};
  UnlockFileEx(reinterpret_cast<HANDLE>(lock), 0, 1, 0, &at);
}

void CloseLockFile(LockHandle lock) {
  if (lock == kNoLock) return;
  ReleaseLock(lock);
  CloseHandle(reinterpret_cast<HANDLE>(lock));
}

LockHandle TryLockExistingFile(const std::string& path) {
  bool busy = false;
  HANDLE file = OpenLockFileAt(path, false, &busy);
  if (file == INVALID_HANDLE_VALUE) return kNoLock;
  OVERLAPPED at{};
  if (LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
    return reinterpret_cast<LockHandle>(file);
  }
  CloseHandle(file);
  return kNoLock;
}

LockWaitEnd LockFileExclusiveUnlessStopped(const std::string& path, int64_t timeoutMs,
                                           LockHandle* lock) {
  return WaitForLock(path, timeoutMs, true, lock);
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

std::string_view FileNameOf(std::string_view path) {
  size_t start = path.find_last_of("\\/") + 1;  // npos + 1 == 0
  // A drive-relative path names the file in that drive's current folder.
  const bool drive = path.size() >= 2 && path[1] == ':' &&
                     ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
  if (start == 0 && drive) start = 2;
  return path.substr(start);
}

bool RenameOver(const std::string& from, const std::string& to) {
  if (MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) == 0) return false;
  // A file made in a private folder took that folder's rights along; in its new place it has
  // the rights its folder gives, as every file there.
  ACL empty{};
  if (InitializeAcl(&empty, sizeof empty, ACL_REVISION)) {
    SetNamedSecurityInfoA(const_cast<char*>(to.c_str()), SE_FILE_OBJECT,
                          DACL_SECURITY_INFORMATION | UNPROTECTED_DACL_SECURITY_INFORMATION,
                          nullptr, nullptr, &empty, nullptr);
  }
  return true;
}

namespace {

// Rights for this user alone, passed on to everything made inside: "" when the user's identity
// cannot be read.
std::string OwnerOnlyRights() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return std::string();
  std::string rights;
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::string buffer(size, '\0');
  char* sid = nullptr;
  if (size > 0 && GetTokenInformation(token, TokenUser, buffer.data(), size, &size) &&
      ConvertSidToStringSidA(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &sid)) {
    rights = std::string("D:P(A;OICI;FA;;;") + sid + ")";
    LocalFree(sid);
  }
  CloseHandle(token);
  return rights;
}

}  // namespace

std::filesystem::path PathOf(std::string_view nativePath) {
  return std::filesystem::path(FromWindows1252(nativePath));
}

std::string NativeText(const std::filesystem::path& path) {
  bool lossy = false;
  std::string text = ToWindows1252(path.native(), &lossy);
  return lossy ? std::string() : text;
}

std::string MakePrivateFolder(const std::string& parent) {
  std::string base = parent.empty() ? std::string(".\\") : parent;
  // "Z:" names drive Z's current folder; a separator after it would name its root.
  if (base.back() != '\\' && base.back() != '/' && base.back() != ':') base += '\\';
  const std::string rights = OwnerOnlyRights();
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (rights.empty() || !ConvertStringSecurityDescriptorToSecurityDescriptorA(
                            rights.c_str(), SDDL_REVISION_1, &descriptor, nullptr)) {
    return std::string();
  }
  SECURITY_ATTRIBUTES security{sizeof(SECURITY_ATTRIBUTES), descriptor, FALSE};
  static std::atomic<unsigned> counter{0};
  // The process id and the tick count tell runs apart, the counter this run's folders; a name
  // that is taken all the same is passed over (CreateDirectory never opens an existing folder).
  for (int attempt = 0; attempt < 100; ++attempt) {
    char name[64];
    std::snprintf(name, sizeof name, "%s%lx-%llx-%x", kPrivateFolderPrefix, GetCurrentProcessId(),
                  static_cast<unsigned long long>(GetTickCount64()), counter++);
    const std::string path = base + name;
    if (CreateDirectoryA(path.c_str(), &security) != 0) {
      LocalFree(descriptor);
      return path;
    }
    if (GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
  LocalFree(descriptor);
  return std::string();
}

void RemoveAbandonedFolders(const std::string& parent, std::string_view prefix,
                            std::string_view lockName) {
  std::string base = parent.empty() ? std::string(".\\") : parent;
  if (base.back() != '\\' && base.back() != '/' && base.back() != ':') base += '\\';
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((base + std::string(prefix) + "*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    const std::string name = found.cFileName;
    if (name.compare(0, prefix.size(), prefix) != 0) continue;
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
        (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      continue;
    }
    const std::string path = base + name;
    const LockHandle lock = TryLockExistingFile(path + "\\" + std::string(lockName));
    if (lock == kNoLock) continue;
    // Its owner is gone. The lock file goes with the folder, which it would keep while open.
    UnlockFile(lock);
    RemoveFolder(path);
  } while (FindNextFileA(search, &found));
  FindClose(search);
}

LockHandle LockAsOwner(const std::string& folder, std::string_view lockName) {
  const std::string pending = folder + "\\" + std::string(lockName) + ".new";
  const LockHandle lock = LockFileExclusive(pending, 0);
  if (lock == kNoLock) return kNoLock;
  // The lock belongs to the open handle, whatever name its file has.
  if (MoveFileExA(pending.c_str(), (folder + "\\" + std::string(lockName)).c_str(),
                  MOVEFILE_REPLACE_EXISTING) == 0) {
    UnlockFile(lock);
    RemoveFile(pending);
    return kNoLock;
  }
  return lock;
}

bool RemoveFolder(const std::string& path) {
  // The ANSI functions, so that a path in the installation's code page is found as given.
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((path + "\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return true;
  } else {
    do {
      const std::string name = found.cFileName;
      if (name == "." || name == "..") continue;
      const std::string entry = path + "\\" + name;
      // A link to a folder is removed as the link, never followed.
      if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
          (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
        RemoveFolder(entry);
      } else if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        RemoveDirectoryA(entry.c_str());
      } else {
        SetFileAttributesA(entry.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileA(entry.c_str());
      }
    } while (FindNextFileA(search, &found));
    FindClose(search);
  }
  if (RemoveDirectoryA(path.c_str())) return true;
  const DWORD error = GetLastError();
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

}  // namespace kestrov::platform
