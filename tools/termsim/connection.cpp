/*
 * Wraps one accepted socket for the simulator's protocol. ReadLine and ReadRaw both drain the
 * bytes held in pending_ (from pendingStart_ on) before touching the socket, so a command line,
 * file bytes and the next line that arrive together are split correctly. ReadLine captures each
 * line it returns, while ReadRaw reads no further than the count it is given and leaves later
 * bytes in the socket. Send and PeerActive use the same descriptor, which the destructor closes.
 */
#include "connection.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace kestrov::termsim {

Connection::Connection(int fd, int number, const std::string& capturePath)
    : fd_(fd), number_(number), capture_(capturePath), scratch_(kReceiveSize) {}

Connection::~Connection() { ::close(fd_); }

// Retries poll when a signal interrupts it; a hung-up or failed socket also counts as readable, so
// the recv that follows reports it.
Connection::Read Connection::WaitReadable(int timeoutMs) {
  pollfd p{fd_, POLLIN, 0};
  for (;;) {
    int r = ::poll(&p, 1, timeoutMs);
    if (r > 0) return Read::kData;
    if (r == 0) return Read::kTimeout;
    if (errno != EINTR) return Read::kError;
  }
}

// The buffer is emptied once every byte is used, and otherwise shifted down only after more than
// kReceiveSize (262144) consumed bytes pile up, so most lines cost no copy.
void Connection::Consume(size_t count) {
  pendingStart_ += count;
  if (pendingStart_ == pending_.size()) {
    pending_.clear();
    pendingStart_ = 0;
  } else if (pendingStart_ > kReceiveSize) {
    pending_.erase(0, pendingStart_);
    pendingStart_ = 0;
  }
}

Connection::Read Connection::ReadLine(std::string& raw, int timeoutMs) {
  raw.clear();
  // Bytes before searchFrom were already searched for an LF, so each pass scans only newly
  // appended data.
  size_t searchFrom = pendingStart_;
  for (;;) {
    size_t lf = pending_.find('\n', searchFrom);
    if (lf != std::string::npos) {
      raw.assign(pending_, pendingStart_, lf + 1 - pendingStart_);
      Consume(raw.size());
      capture_.Write(raw);
      return Read::kData;
    }
    // Stops waiting once more than kMaxLine bytes have arrived without an LF; they stay buffered.
    if (Buffered() > kMaxLine) return Read::kTooLong;
    searchFrom = pending_.size();
    Read wait = WaitReadable(timeoutMs);
    if (wait != Read::kData) return wait;
    ssize_t n = ::recv(fd_, scratch_.data(), scratch_.size(), 0);
    if (n < 0 && errno == EINTR) continue;
    // On end of stream or error, whatever partial line remains is handed out and captured before
    // the status is returned.
    if (n <= 0) {
      raw.assign(pending_, pendingStart_, std::string::npos);
      Consume(raw.size());
      capture_.Write(raw);
      return n == 0 ? Read::kClosed : Read::kError;
    }
    pending_.append(scratch_.data(), static_cast<size_t>(n));
  }
}

uint64_t Connection::ReadRaw(uint64_t count, int idleMs, RawSink& sink, Read& ended) {
  uint64_t done = 0;
  // Bytes that came in with the command line first.
  while (Buffered() > 0 && done < count) {
    const std::span<char> space = sink.Space();
    const size_t take =
        static_cast<size_t>(std::min<uint64_t>({Buffered(), count - done, space.size()}));
    std::memcpy(space.data(), pending_.data() + pendingStart_, take);
    sink.Filled(take);
    Consume(take);
    done += take;
  }
  // Then straight from the socket, never asking for more than the transfer still needs, so the
  // following command line stays in the socket for ReadLine. A sender that keeps the socket
  // full needs no wait before each receive; the wait comes only when there is nothing to read.
  while (done < count) {
    const std::span<char> space = sink.Space();
    const size_t want = static_cast<size_t>(std::min<uint64_t>(space.size(), count - done));
    // MSG_DONTWAIT makes an empty socket return EAGAIN instead of blocking, so the idle timeout
    // applies only then.
    ssize_t n = ::recv(fd_, space.data(), want, MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      Read wait = WaitReadable(idleMs);
      if (wait != Read::kData) {
        ended = wait;
        return done;
      }
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ended = n == 0 ? Read::kClosed : Read::kError;
      return done;
    }
    sink.Filled(static_cast<size_t>(n));
    done += static_cast<uint64_t>(n);
  }
  ended = Read::kData;
  return done;
}

bool Connection::Send(std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL keeps a vanished peer from raising SIGPIPE, and a short send loops on the rest.
    ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

bool Connection::PeerActive(int timeoutMs) {
  if (Buffered() > 0) return true;
  return WaitReadable(timeoutMs) == Read::kData;
}

}  // namespace kestrov::termsim
