// What identifies one state of a file's content without reading it, and the small files a
// cache of such states keeps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kestrov::platform {

// The file's identity (device or volume, and its number there) and the stamps that change with
// its content: size, modification time and change time, both in nanoseconds since 1970 (on
// Windows the last-write and change times of the file system, in steps of 100 ns).
struct FileStamp {
  uint64_t device = 0;
  uint64_t index = 0;
  int64_t size = 0;
  int64_t modifiedNs = 0;
  int64_t changedNs = 0;
  bool operator==(const FileStamp&) const = default;
};

// The stamp of the regular file at `path` (links followed, as an open follows them). False when
// the file is missing, no regular file, or the system cannot tell every part.
bool ReadFileStamp(const std::string& path, FileStamp* stamp);

// The time now on the scale of FileStamp's times.
int64_t NowNs();

// Reads the whole file at `path` into *bytes when it is a regular file of at most `limit` bytes
// and no link (a link is never followed). False otherwise.
bool ReadSmallFile(const std::string& path, size_t limit, std::string* bytes);

// Creates the file at `path`, which must not exist (a link in its place is not followed), and
// writes `bytes` into it. False when any of that fails; a file begun is then removed.
bool WriteNewFile(const std::string& path, std::string_view bytes);

}  // namespace kestrov::platform
