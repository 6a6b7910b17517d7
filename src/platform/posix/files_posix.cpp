#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/files.h"

namespace kestrov::platform {

std::string NativePath(std::string_view installationPath) {
  std::string path(installationPath);
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  return path;
}

long long AppendToFile(const std::string& path, std::string_view bytes) {
  std::FILE* file = std::fopen(path.c_str(), "ab");
  if (file == nullptr) return -1;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  long long size = ok ? static_cast<long long>(std::ftell(file)) : -1;
  if (std::fclose(file) != 0) size = -1;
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

bool RemoveFile(const std::string& path) {
  return std::remove(path.c_str()) == 0 || errno == ENOENT;
}

bool RenameFile(const std::string& from, const std::string& to) {
  return std::rename(from.c_str(), to.c_str()) == 0;
}

}  // namespace kestrov::platform
