/*
 * Reads a regular file's identity, size and times as a FileStamp, reads a small file up to a
 * limit, and writes a file that must not exist yet. Times are nanoseconds since the epoch, as
 * NowNs gives them.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "platform/file_stamp.h"

namespace kestrov::platform {

namespace {

// Example: 2 s and 5 ns give 2000000005.
int64_t Nanoseconds(const timespec& time) {
  return static_cast<int64_t>(time.tv_sec) * 1000000000 + time.tv_nsec;
}

}  // namespace

bool ReadFileStamp(const std::string& path, FileStamp* stamp) {
  struct stat info {};
  // stat follows links, so a link to a regular file stamps that file; anything else fails.
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  stamp->device = static_cast<uint64_t>(info.st_dev);
  stamp->index = static_cast<uint64_t>(info.st_ino);
  stamp->size = static_cast<int64_t>(info.st_size);
  stamp->modifiedNs = Nanoseconds(info.st_mtim);
  stamp->changedNs = Nanoseconds(info.st_ctim);
  return true;
}

int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

bool ReadSmallFile(const std::string& path, size_t limit, std::string* bytes) {
  // O_NOFOLLOW refuses a link and O_NONBLOCK keeps a FIFO from blocking the open; fstat then
  // checks what was opened.
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat info {};
  bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
            static_cast<unsigned long long>(info.st_size) <= limit;
  if (ok) {
    bytes->assign(static_cast<size_t>(info.st_size), '\0');
    size_t done = 0;
    while (ok && done < bytes->size()) {
      ssize_t n = ::read(fd, bytes->data() + done, bytes->size() - done);
      if (n < 0 && errno == EINTR) continue;
      // A zero read before the stat size is reached, as from a file that shrank, fails the read.
      ok = n > 0;
      if (ok) done += static_cast<size_t>(n);
    }
  }
  ::close(fd);
  return ok;
}

bool WriteNewFile(const std::string& path, std::string_view bytes) {
  // O_EXCL makes the open fail when anything already exists at the path.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  const char* data = bytes.data();
  size_t left = bytes.size();
  bool ok = true;
  while (ok && left > 0) {
    ssize_t n = ::write(fd, data, left);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) {
      data += n;
      left -= static_cast<size_t>(n);
    }
  }
  ok = ::close(fd) == 0 && ok;
  // A failed write or close removes the file, so no partial file is left.
  if (!ok) ::unlink(path.c_str());
  return ok;
}

}  // namespace kestrov::platform
