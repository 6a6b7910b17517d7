/*
 * Records what the simulator does. AppendFile writes each chunk into a file opened for appending
 * and flushes it at once. Log builds timestamped lines and hands them to a shared AppendFile, so
 * several terminals can write into one file. Printable escapes control bytes so a reply shows on
 * one line. CapturePath turns a pattern into the capture file name of one connection.
 */
#include "recorder.h"

#include <sys/time.h>

#include <ctime>

#include "base/text.h"

namespace kestrov::termsim {

AppendFile::AppendFile(const std::string& path) {
  // An empty path leaves file_ null, so IsOpen is false and Write does nothing.
  if (path.empty()) return;
  file_.reset(std::fopen(path.c_str(), "ab"));
  if (!file_) std::fprintf(stderr, "kestrov-termsim: cannot open %s for appending\n", path.c_str());
}

void AppendFile::Write(std::string_view bytes) {
  if (!file_) return;
  // One locked stream operation, so that threads sharing the file never interleave within it.
  flockfile(file_.get());
  std::fwrite(bytes.data(), 1, bytes.size(), file_.get());
  std::fflush(file_.get());
  funlockfile(file_.get());
}

std::string Printable(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (unsigned char c : bytes) {
    if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\\') {
      out += "\\\\";
    } else if (c < 0x20 || c >= 0x7F) {
      out += Format("\\x%02X", c);
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

void Log::Line(int connection, std::string_view text) {
  // A closed log skips reading the clock.
  if (!file_->IsOpen()) return;
  timeval now{};
  gettimeofday(&now, nullptr);
  std::tm local{};
  localtime_r(&now.tv_sec, &local);
  std::string line = Format("%02d:%02d:%02d.%03d [%d] ", local.tm_hour, local.tm_min, local.tm_sec,
                            static_cast<int>(now.tv_usec / 1000), connection);
  // The prefix "hh:mm:ss.mmm " is always 13 characters, so the tag goes in just before the
  // bracket, as in "10:04:05.123 T1 [2] text".
  if (!tag_.empty()) line.insert(13, tag_ + " ");
  line.append(text);
  line += '\n';
  file_->Write(line);
}

// Only the two characters "%n" are replaced. For example "cap-%n.bin" with connection 3 gives
// "cap-3.bin", while a lone trailing "%" or "%x" is copied as it stands.
std::string CapturePath(const std::string& pattern, int connection) {
  std::string path;
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] == 'n') {
      path += std::to_string(connection);
      ++i;
    } else {
      path += pattern[i];
    }
  }
  return path;
}

}  // namespace kestrov::termsim
