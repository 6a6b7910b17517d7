// What the simulator writes down: a readable log for people and a byte-exact capture of the
// command channel for tests. Both append and flush at once, so a test can read them while the
// simulator still runs.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

namespace kestrov::termsim {

class AppendFile {
 public:
  AppendFile() = default;
  // An empty path gives a file that swallows everything.
  explicit AppendFile(const std::string& path);
  bool IsOpen() const { return file_ != nullptr; }
  void Write(std::string_view bytes);

 private:
  struct Closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };
  std::unique_ptr<std::FILE, Closer> file_;
};

// One line per event: "hh:mm:ss.mmm [connection] text". Bytes outside printable ASCII are shown
// as escapes (\r, \n, \xHH) so that every line stays one line.
class Log {
 public:
  explicit Log(const std::string& path) : file_(std::make_shared<AppendFile>(path)) {}
  // A log that writes into `file`, shared with other terminals' logs, each line naming the
  // terminal: "hh:mm:ss.mmm tag [connection] text". Lines are written whole, one at a time.
  Log(std::shared_ptr<AppendFile> file, std::string tag)
      : file_(std::move(file)), tag_(std::move(tag)) {}
  void Line(int connection, std::string_view text);

 private:
  std::shared_ptr<AppendFile> file_;
  std::string tag_;
};

// Printable form of received or sent bytes for the log.
std::string Printable(std::string_view bytes);

// The capture path of one connection: every "%n" in `pattern` becomes the connection number.
std::string CapturePath(const std::string& pattern, int connection);

}  // namespace kestrov::termsim
