/*
 * Reads a file's identity, size and times into a FileStamp, gives the current time on the same
 * scale, and reads or creates small files. Windows times are FILETIME steps of 100 ns since 1601,
 * which Nanoseconds moves to nanoseconds since 1970. Handle closes each file opened for reading
 * when it leaves scope.
 */
#include <windows.h>

#include "platform/file_stamp.h"

namespace kestrov::platform {

namespace {

// 100-ns steps between 1601-01-01 (FILETIME) and 1970-01-01.
constexpr int64_t kEpochSteps = 116444736000000000LL;

// One second past 1970 is kEpochSteps + 10,000,000 steps, giving 1,000,000,000 ns; times before
// 1970 come out negative.
int64_t Nanoseconds(int64_t steps) { return (steps - kEpochSteps) * 100; }

// Owns one HANDLE and closes it on destruction unless it is INVALID_HANDLE_VALUE; copying is
// deleted so the handle is closed once.
class Handle {
 public:
  explicit Handle(HANDLE handle) : handle_(handle) {}
  ~Handle() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE get() const { return handle_; }
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }

 private:
  HANDLE handle_;
};

}  // namespace

bool ReadFileStamp(const std::string& path, FileStamp* stamp) {
  // Attributes only: no read access is needed, and the file stays usable by everyone.
  Handle file(CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES,
                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  // GetFileType rejects pipes, consoles and other objects that are not disk files.
  if (!file.valid() || GetFileType(file.get()) != FILE_TYPE_DISK) return false;
  BY_HANDLE_FILE_INFORMATION info{};
  FILE_BASIC_INFO basic{};
  if (!GetFileInformationByHandle(file.get(), &info) ||
      !GetFileInformationByHandleEx(file.get(), FileBasicInfo, &basic, sizeof basic) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return false;
  }
  // A file system without a change time (it reads as 0) cannot tell a rewrite that kept the
  // modification time.
  if (basic.ChangeTime.QuadPart == 0) return false;
  stamp->device = info.dwVolumeSerialNumber;
  // The volume serial number together with this 64-bit index identifies the file.
  stamp->index = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  // The two halves join as high·2^32 + low: high 1 and low 0 give 4,294,967,296 bytes.
  stamp->size = (static_cast<int64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  stamp->modifiedNs = Nanoseconds(basic.LastWriteTime.QuadPart);
  stamp->changedNs = Nanoseconds(basic.ChangeTime.QuadPart);
  return true;
}

int64_t NowNs() {
  FILETIME now{};
  GetSystemTimeAsFileTime(&now);
  // The current time goes through the same conversion as the file times, so stamps and NowNs
  // compare directly.
  return Nanoseconds((static_cast<int64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime);
}

bool ReadSmallFile(const std::string& path, size_t limit, std::string* bytes) {
  // FILE_FLAG_OPEN_REPARSE_POINT opens a link itself, which is then refused.
  Handle file(CreateFileA(path.c_str(), GENERIC_READ,
                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                          OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file.valid() || GetFileType(file.get()) != FILE_TYPE_DISK) return false;
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(file.get(), &info) ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0 ||
      info.nFileSizeHigh != 0 || info.nFileSizeLow > limit) {
    return false;
  }
  // The buffer has the size seen at open; an empty file succeeds without calling ReadFile.
  bytes->assign(info.nFileSizeLow, '\0');
  DWORD read = 0;
  // A short read, as from a file cut since it was opened, fails the whole read.
  return bytes->empty() ||
         (ReadFile(file.get(), bytes->data(), info.nFileSizeLow, &read, nullptr) &&
          read == info.nFileSizeLow);
}

bool WriteNewFile(const std::string& path, std::string_view bytes) {
  // CREATE_NEW fails on anything in the place, a link included.
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  // A size above MAXDWORD fails before anything is written.
  bool ok = bytes.size() <= MAXDWORD &&
            WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
            written == bytes.size();
  // The handle is closed even after a failed write, and a failed close fails too; on any failure
  // the partly written file is deleted.
  ok = CloseHandle(file) && ok;
  if (!ok) DeleteFileA(path.c_str());
  return ok;
}

}  // namespace kestrov::platform
