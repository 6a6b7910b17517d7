#include <sys/stat.h>
#include <sys/types.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/files.h"

namespace kestrov::platform {

std::string NativePath(std::string_view installationPath) { return std::string(installationPath); }

long long AppendToFile(const std::string& path, std::string_view bytes) {
  std::FILE* file = std::fopen(path.c_str(), "ab");
  if (file == nullptr) return -1;
  bool ok =
      std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size() && std::fflush(file) == 0;
  // The size comes from the file itself: the stream's position counts from 0 in append mode
  // (the runtime seeks to the end only when it writes the buffer), so it would be the bytes of
  // this append alone and the log would never reach its rotation size.
  long long size = ok ? static_cast<long long>(_filelengthi64(_fileno(file))) : -1;
  if (std::fclose(file) != 0) size = -1;
  return size;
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
