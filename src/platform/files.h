// File helpers that hide the operating system's path and line-end conventions.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace kestrov::platform {

// The separator this system writes between a folder and a name in it.
#ifdef _WIN32
inline constexpr char kPathSeparator = '\\';
#else
inline constexpr char kPathSeparator = '/';
#endif

// The installation's paths are written with "\" separators. Returns the path as this system
// spells it ("/" for "\" on POSIX; unchanged on Windows).
std::string NativePath(std::string_view installationPath);

// The installation's path text (Windows-1252 on Windows, bytes elsewhere) as the C++ library's
// file system and file streams take it. On Windows that library reads narrow text as UTF-8,
// which would make every character above 0x7F another one (or none); the path goes over as
// UTF-16 there, which the library hands to the system's wide calls.
std::filesystem::path PathOf(std::string_view nativePath);

// The reverse of PathOf: the path as the installation's text, for the program's own calls and the
// runs it starts. "" when the path holds a character that Windows-1252 lacks (Windows only).
std::string NativeText(const std::filesystem::path& path);

// Appends `bytes` to the file at `path` (created when missing) with one write call, so that
// concurrent appenders never tear each other's bytes apart, and returns the file's size after
// the write, or -1 when the file cannot be opened or written.
long long AppendToFile(const std::string& path, std::string_view bytes);

// Size in bytes of the regular file at `path`, which must be readable. A directory, a FIFO or a
// device is refused without being opened in a way that could block. Returns -1 when the file is
// missing, unreadable or no regular file, with the system's text for the reason in *reason
// ("No such file or directory", "Is a directory", ...).
long long RegularFileSize(const std::string& path, std::string* reason);

// What is at a path, the path itself: a symbolic link (or, on Windows, any reparse point) is
// kOther, never followed, as are a folder, a FIFO and a device.
enum class PathKind { kMissing, kRegular, kOther };
PathKind KindAt(const std::string& path);

// Reads the whole file at `path` into *bytes, opened without following a link at the path and
// without blocking on a FIFO or a device, and checked to be a regular file once open. Returns
// kRegular with the bytes, kMissing when nothing is there (*bytes empty), kOther when what is
// there is no regular file or cannot be read.
PathKind ReadRegularFile(const std::string& path, std::string* bytes);

// An exclusive advisory lock on a lock file, shared by every process (and every separate
// acquisition within one process) that names the same file: flock on POSIX, LockFileEx on
// Windows. It guards nothing by itself; the writers that agree on the file agree to wait.
using LockHandle = std::intptr_t;
inline constexpr LockHandle kNoLock = -1;

// Opens the lock file at `path` (created when missing) and waits at most timeoutMs for its
// exclusive lock. Returns the held lock, or kNoLock when the file cannot be opened (no wait then)
// or the lock was not had in time. Every lock function opens its file without following a link
// at the path and without blocking (a FIFO is refused at once), and takes only a regular file;
// on Windows a file that another process holds open without sharing counts as locked.
LockHandle LockFileExclusive(const std::string& path, int64_t timeoutMs);
// The lock of the existing lock file at `path`, taken without waiting; kNoLock when the file is
// missing (it is never made), no regular file, or locked.
LockHandle TryLockExistingFile(const std::string& path);
// Releases a lock from LockFileExclusive; kNoLock is ignored.
void UnlockFile(LockHandle lock);

// A lock file held open for many short holds (the log's lock, taken once per line): one open
// for all of them. OpenLockFile opens it (created when missing) and returns kNoLock when it
// cannot; TakeLock waits at most timeoutMs for its exclusive lock and says whether it is held;
// ReleaseLock lets the lock go and keeps the file open; CloseLockFile closes it (releasing a
// lock still held). kNoLock is ignored by all of them, and never held.
LockHandle OpenLockFile(const std::string& path);
bool TakeLock(LockHandle file, int64_t timeoutMs);
void ReleaseLock(LockHandle file);
void CloseLockFile(LockHandle file);

// How a long wait for a lock ended.
enum class LockWaitEnd { kHeld, kTimedOut, kStopped, kCannotOpen };

// As LockFileExclusive, for waits of minutes: a stop request (platform/interrupt.h) ends the
// wait at once, before or during it, and the outcome says why no lock was had. `*lock` holds
// the lock on kHeld, kNoLock otherwise.
LockWaitEnd LockFileExclusiveUnlessStopped(const std::string& path, int64_t timeoutMs,
                                           LockHandle* lock);

// Holds a lock from LockFileExclusive (or ...UnlessStopped) and releases it when it goes.
class HeldLock {
 public:
  HeldLock() = default;
  explicit HeldLock(LockHandle lock) : lock_(lock) {}
  ~HeldLock() { UnlockFile(lock_); }
  HeldLock(const HeldLock&) = delete;
  HeldLock& operator=(const HeldLock&) = delete;
  HeldLock& operator=(HeldLock&& other) noexcept {
    if (this != &other) {
      UnlockFile(lock_);
      lock_ = other.lock_;
      other.lock_ = kNoLock;
    }
    return *this;
  }
  HeldLock(HeldLock&& other) noexcept : lock_(other.lock_) { other.lock_ = kNoLock; }
  bool held() const { return lock_ != kNoLock; }

 private:
  LockHandle lock_ = kNoLock;
};

// Creates the folder at `path` unless it exists (its parent must). Returns whether it is there.
bool MakeDirectory(const std::string& path);

// Removes the file; a missing file counts as removed. Returns false on any other failure.
bool RemoveFile(const std::string& path);

// Renames `from` to `to`, which must not exist. Returns false on failure.
bool RenameFile(const std::string& from, const std::string& to);

// The file name part of an installation path: the text after its last "\" or "/" and, on
// Windows, after a drive ("Z:d.app" is d.app in drive Z's current folder). The whole path when
// it has neither. A view into `path`.
std::string_view FileNameOf(std::string_view path);

// Puts the file `from` in the place of `to` in one step (`to` may exist; both on one disk), so
// that a reader of `to` sees either the old file or the new one, never a part. A regular file
// replaced hands its permission bits to the new one. Returns false on failure, leaving `to` as
// it was.
bool RenameOver(const std::string& from, const std::string& to);

// Makes a new folder of a name no other run uses inside `parent` ("" for the working directory;
// on Windows "Z:" for drive Z's current folder), named kPrivateFolderPrefix and a part of its
// own, readable only by this user. Returns its path (`parent` followed by the name, as this
// system spells it), or "" when it cannot be made.
inline constexpr char kPrivateFolderPrefix[] = ".kestrov-";
std::string MakePrivateFolder(const std::string& parent);

// Removes every folder inside `parent` ("" for the working directory) whose name begins with
// `prefix` and whose lock file `lockName` inside it this process can lock at once: the folders
// of owners that ended without removing them. A folder whose owner lives (holding its lock), a
// folder without the lock file and anything that is no folder stay.
void RemoveAbandonedFolders(const std::string& parent, std::string_view prefix,
                            std::string_view lockName);

// Marks the folder at `folder` as this process's for RemoveAbandonedFolders: its file
// `lockName`, locked before it gets that name, so that nobody finds it unlocked while this
// process lives. Returns the lock to keep, or kNoLock when it could not be had.
LockHandle LockAsOwner(const std::string& folder, std::string_view lockName);

// Removes the folder with everything in it (links are removed, never followed). A missing
// folder counts as removed. Returns false on any other failure.
bool RemoveFolder(const std::string& path);

}  // namespace kestrov::platform
