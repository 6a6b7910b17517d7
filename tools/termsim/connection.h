// One accepted connection: buffered reading of command lines and of raw file bytes, and sending.
// A client may send a command line, file bytes and the next line in any split or combination of
// TCP segments, so everything read goes through one buffer and is handed out by what the
// protocol expects next.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "recorder.h"

namespace kestrov::termsim {

class Connection {
 public:
  enum class Read { kData, kClosed, kTimeout, kTooLong, kError };

  // Takes ownership of the socket `fd`. `capturePath` may be empty.
  Connection(int fd, int number, const std::string& capturePath);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  int Number() const { return number_; }

  // Reads one command line, up to and including its LF, into `raw`, and appends exactly those
  // bytes to the capture. timeoutMs < 0 waits for ever. On kClosed `raw` holds the bytes of an
  // unfinished last line (also captured), possibly none.
  Read ReadLine(std::string& raw, int timeoutMs);

  // Where ReadRaw puts the bytes: Space() is the memory for the next ones (never empty), and
  // Filled(n) says that its first n bytes now hold them.
  class RawSink {
   public:
    virtual std::span<char> Space() = 0;
    virtual void Filled(size_t length) = 0;

   protected:
    ~RawSink() = default;
  };

  // Hands exactly `count` raw bytes to `sink`, in pieces as they arrive, and never reads past
  // them. The socket's bytes go straight into the sink's memory. Returns the number handed
  // over; when that is less than `count`, `ended` says why (kClosed, kTimeout after idleMs
  // without a byte, kError). The bytes are not captured.
  uint64_t ReadRaw(uint64_t count, int idleMs, RawSink& sink, Read& ended);

  // Sends all of `bytes`; false when the peer is gone.
  bool Send(std::string_view bytes);

  // True when the peer sent something or closed within timeoutMs.
  bool PeerActive(int timeoutMs);

  void Capture(std::string_view bytes) { capture_.Write(bytes); }

 private:
  // Waits until the socket is readable; kData, kTimeout or kError.
  Read WaitReadable(int timeoutMs);
  size_t Buffered() const { return pending_.size() - pendingStart_; }
  void Consume(size_t count);

  static constexpr size_t kReceiveSize = 256 * 1024;
  static constexpr size_t kMaxLine = 1024 * 1024;

  int fd_;
  int number_;
  AppendFile capture_;
  std::vector<char> scratch_;
  std::string pending_;
  size_t pendingStart_ = 0;
};

}  // namespace kestrov::termsim
