#include "base/timestamp.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/text.h"

namespace kestrov {

namespace {

bool BreakDown(std::time_t now, int offset, std::tm* out) {
  if (offset == kLocalTime) {
#if defined(_WIN32)
    return localtime_s(out, &now) == 0;
#else
    return localtime_r(&now, out) != nullptr;
#endif
  }
#if defined(_WIN32)
  if (gmtime_s(out, &now) != 0) return false;
#else
  if (gmtime_r(&now, out) == nullptr) return false;
#endif
  out->tm_min += offset;
  out->tm_isdst = 0;
  return std::mktime(out) != static_cast<std::time_t>(-1);
}

}  // namespace

std::string MakeTimestamp(std::string_view format, int offset, std::time_t now) {
  static std::string previous;
  std::string name(format);
  ToUpperInPlace(name);
  std::tm tm{};
  if (name != "YYYYMMDDHHMINSS" && name != "DDMMYYYYHHMINSS") return previous;
  if (!BreakDown(now, offset, &tm)) return previous;
  if (name == "YYYYMMDDHHMINSS") {
    previous = Format("%04d%02d%02d%02d%02d%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                      tm.tm_hour, tm.tm_min, tm.tm_sec);
  } else {
    previous = Format("%02d%02d%04d%02d%02d%02d", tm.tm_mday, tm.tm_mon + 1, tm.tm_year + 1900,
                      tm.tm_hour, tm.tm_min, tm.tm_sec);
  }
  return previous;
}

std::string MakeTimestamp(std::string_view format, int offset) {
  return MakeTimestamp(format, offset, std::time(nullptr));
}

long long FileSizeBin(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    std::fflush(stdout);
    std::fprintf(stderr, "FileSizeBin Error: : %s\n", std::strerror(errno));
    return -1;
  }
  long long size = -1;
#if defined(_WIN32)
  if (_fseeki64(file, 0, SEEK_END) == 0) size = _ftelli64(file);
#else
  if (fseeko(file, 0, SEEK_END) == 0) size = static_cast<long long>(ftello(file));
#endif
  std::fclose(file);
  return size;
}

}  // namespace kestrov
