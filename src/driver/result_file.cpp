/*
 * Writes the result file for callers whose exit status is cut to 8 bits. EmptyResultFile truncates
 * the file at the start of a run, and WriteResultFile replaces its content with the code at the
 * end; each returns "" or a strerror text.
 */
#include "driver/result_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace kestrov {

namespace {

std::string Reason(int error) { return error != 0 ? std::strerror(error) : "unknown error"; }

}  // namespace

std::string EmptyResultFile(const std::string& path) {
  errno = 0;
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return Reason(errno);
  if (std::fclose(file) != 0) return Reason(errno);
  return "";
}

std::string WriteResultFile(const std::string& path, int code) {
  errno = 0;
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return Reason(errno);
  const bool written = std::fprintf(file, "%d\n", code) > 0;
  // errno is saved before fclose, which may change it, so a failed fprintf still reports its own
  // reason.
  const int writeError = errno;
  // The bytes reach the file only here; a full disk shows now.
  if (std::fclose(file) != 0) return Reason(errno);
  if (!written) return Reason(writeError);
  return "";
}

}  // namespace kestrov
