/*
 * Runs a loopback test terminal. The constructor binds and listens, then starts a thread running
 * Run, which accepts one connection per script, in order, and drives each through a Link that
 * carries out the steps. The thread writes what arrives into connections_, and the test thread
 * reads it. The stop_, scriptsOver_ and scriptsCompleted_ atomics are shared between the two
 * threads. Every accessor calls Finish first, so connections_ is read only after the thread has
 * been joined.
 */
#include "scripted_terminal.h"

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/net.h"

namespace kestrov::test {
namespace {

#ifdef _WIN32
using NativeFd = SOCKET;
// On POSIX, MSG_NOSIGNAL makes a send to a closed peer return an error instead of raising SIGPIPE;
// the Windows branch uses 0 instead.
constexpr int kNoSignal = 0;
int PollFds(pollfd* fds, unsigned long count, int ms) { return WSAPoll(fds, count, ms); }
void CloseFd(NativeFd fd) { closesocket(fd); }
void MakeNonBlocking(NativeFd fd) {
  u_long on = 1;
  ioctlsocket(fd, FIONBIO, &on);
}
bool WouldBlock() { return WSAGetLastError() == WSAEWOULDBLOCK; }
#else
using NativeFd = int;
constexpr int kNoSignal = MSG_NOSIGNAL;
int PollFds(pollfd* fds, nfds_t count, int ms) { return poll(fds, count, ms); }
void CloseFd(NativeFd fd) { close(fd); }
void MakeNonBlocking(NativeFd fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL, 0) | O_NONBLOCK); }
// EINTR counts as would-block, so an interrupted recv or send is retried instead of ending the
// connection.
bool WouldBlock() { return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR; }
#endif

constexpr int kSliceMs = 20;  // how often a waiting terminal looks at its stop flag

// Waits for `events` in short slices until they come or `stop` is set. False on stop.
bool WaitFor(NativeFd fd, short events, const std::atomic<bool>& stop) {
  // Each poll waits at most kSliceMs, so a set stop flag is noticed within about 20 ms. Any ready
  // result, including an error or hang-up, returns true, so the following recv or send reports the
  // problem.
  while (!stop) {
    pollfd entry{};
    entry.fd = fd;
    entry.events = events;
    if (PollFds(&entry, 1, kSliceMs) > 0) return true;
  }
  return false;
}

}  // namespace

// One accepted connection: reads are recorded as they arrive; a script step consumes them.
class ScriptedTerminal::Link {
 public:
  // The Link holds references to its Connection record and the stop flag; it lives only for one
  // iteration of Run's loop.
  Link(NativeFd fd, Connection& record, size_t limit, const std::atomic<bool>& stop)
      : fd_(fd), record_(record), limit_(limit), stop_(stop) {}
  ~Link() {
    // Reset has already closed the socket and cleared open_, so the socket is never closed twice.
    if (open_) CloseFd(fd_);
  }

  bool open() const { return open_; }

  // Receives once (waiting for data); false when the peer closed, failed, or we were stopped.
  bool Fill() {
    if (!open_ || peerClosed_ || !WaitFor(fd_, POLLIN, stop_)) return false;
    char buffer[16384];
    auto n = recv(fd_, buffer, sizeof buffer, 0);
    // A wake-up with nothing to read counts as a fill that added nothing; ReadLine and ReadBytes
    // simply loop and call Fill again.
    if (n < 0 && WouldBlock()) return true;
    if (n <= 0) {
      peerClosed_ = true;
      return false;
    }
    // Bytes are recorded before the steps consume them, so the transcript holds everything the
    // client sent, including bytes a read step discards.
    Record(buffer, static_cast<size_t>(n));
    pending_.append(buffer, static_cast<size_t>(n));
    return true;
  }

  // Discards everything through the first CR LF. For example, pending "USER a\r\nPASS" leaves
  // "PASS" pending for the next step.
  bool ReadLine() {
    for (;;) {
      size_t end = pending_.find("\r\n");
      if (end != std::string::npos) {
        pending_.erase(0, end + 2);
        return true;
      }
      if (!Fill()) return false;
    }
  }

  // A count of 0 returns true without reading. With count 10 and 4 bytes pending, it takes 4, then
  // fills and takes the remaining 6.
  bool ReadBytes(size_t count) {
    for (;;) {
      size_t take = std::min(count, pending_.size());
      pending_.erase(0, take);
      count -= take;
      if (count == 0) return true;
      if (!Fill()) return false;
    }
  }

  bool Send(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
      if (!open_ || !WaitFor(fd_, POLLOUT, stop_)) return false;
      // A partial send advances done; the rest goes out on the next pass once the socket is
      // writable again.
      auto n = send(fd_, bytes.data() + done, static_cast<int>(bytes.size() - done), kNoSignal);
      if (n < 0) {
        if (WouldBlock()) continue;
        return false;
      }
      done += static_cast<size_t>(n);
    }
    return true;
  }

  // Sleeps in slices of at most kSliceMs: a 50 ms delay becomes 20 + 20 + 10 ms. It returns false
  // as soon as stop is set.
  bool Pause(Millis delay) {
    auto until = std::chrono::steady_clock::now() + delay;
    while (std::chrono::steady_clock::now() < until) {
      if (stop_) return false;
      std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
          Millis(kSliceMs), until - std::chrono::steady_clock::now()));
    }
    return true;
  }

  // Our direction ends; the client's bytes are still taken in (and the close stays orderly:
  // closing with unread data would reset the connection).
  void Shutdown() { shutdown(fd_, 1 /* SHUT_WR, SD_SEND */); }

  // With linger on and a timeout of 0, closing the socket sends a reset instead of an orderly end
  // of stream.
  void Reset() {
    linger hard{};
    hard.l_onoff = 1;
    hard.l_linger = 0;
    setsockopt(fd_, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&hard), sizeof hard);
    CloseFd(fd_);
    open_ = false;
  }

  // Records until the client closes or the terminal is stopped; then whatever already arrived.
  void Drain() {
    while (Fill()) pending_.clear();
    // Fill returned false because of a reset or the peer's close (nothing more to read) or because
    // of stop. In the stop case, zero-timeout polls below collect only what has already arrived.
    if (!open_ || peerClosed_) return;
    char buffer[16384];
    for (;;) {
      pollfd entry{};
      entry.fd = fd_;
      entry.events = POLLIN;
      if (PollFds(&entry, 1, 0) <= 0) return;
      auto n = recv(fd_, buffer, sizeof buffer, 0);
      if (n <= 0) return;
      Record(buffer, static_cast<size_t>(n));
    }
  }

 private:
  // count always grows by n, but received stops at limit_. With limit 10, 8 bytes kept and n = 5,
  // two bytes are appended and count grows by 5.
  void Record(const char* data, size_t n) {
    record_.count += n;
    if (record_.received.size() < limit_) {
      record_.received.append(data, std::min(n, limit_ - record_.received.size()));
    }
  }

  NativeFd fd_;
  Connection& record_;
  size_t limit_;
  const std::atomic<bool>& stop_;
  std::string pending_;
  bool open_ = true;
  bool peerClosed_ = false;
};

Script& Script::Send(std::string bytes) {
  // The fields in order are kind, bytes, count and delay.
  steps_.push_back({TerminalStep::Kind::kSend, std::move(bytes), 0, Millis(0)});
  return *this;
}

Script& Script::SendPieces(const std::vector<std::string>& pieces, Millis gap) {
  for (size_t i = 0; i < pieces.size(); ++i) {
    // Pauses go only between pieces: three pieces give Send, Pause, Send, Pause, Send.
    if (i > 0) Pause(gap);
    Send(pieces[i]);
  }
  return *this;
}

Script& Script::ReadLine() {
  steps_.push_back({TerminalStep::Kind::kReadLine, {}, 0, Millis(0)});
  return *this;
}

Script& Script::ReadBytes(size_t count) {
  steps_.push_back({TerminalStep::Kind::kReadBytes, {}, count, Millis(0)});
  return *this;
}

Script& Script::Pause(Millis delay) {
  steps_.push_back({TerminalStep::Kind::kPause, {}, 0, delay});
  return *this;
}

Script& Script::Close() {
  steps_.push_back({TerminalStep::Kind::kClose, {}, 0, Millis(0)});
  return *this;
}

Script& Script::Reset() {
  steps_.push_back({TerminalStep::Kind::kReset, {}, 0, Millis(0)});
  return *this;
}

ScriptedTerminal::ScriptedTerminal(Script script, TerminalOptions options)
    : ScriptedTerminal(std::vector<Script>{std::move(script)}, std::move(options)) {}

ScriptedTerminal::ScriptedTerminal(std::vector<Script> scripts, TerminalOptions options)
    : options_(std::move(options)), scripts_(std::move(scripts)), connections_(scripts_.size()) {
  platform::NetStartup();
  NativeFd fd = socket(AF_INET, SOCK_STREAM, 0);
#ifdef _WIN32
  if (fd == INVALID_SOCKET) return;
#else
  if (fd < 0) return;
#endif
  int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&on), sizeof on);
  if (options_.receiveBufferBytes > 0) {
    // Set before listening, so the accepted sockets start with it (and a small window).
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF,
               reinterpret_cast<const char*>(&options_.receiveBufferBytes),
               sizeof options_.receiveBufferBytes);
  }
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_port = htons(options_.port);
  local.sin_addr.s_addr = inet_addr(options_.address.c_str());
  // getsockname below reads back the address the system bound, which yields the ephemeral port
  // when options_.port is 0.
  socklen_t length = sizeof local;
  if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
      listen(fd, options_.backlog) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0) {
    CloseFd(fd);
    return;
  }
  port_ = ntohs(local.sin_port);
  listener_ = static_cast<Fd>(fd);
  // A listen-only terminal keeps no scripts, so Completed compares 0 with 0.
  if (!options_.accept) {
    scripts_.clear();
    connections_.clear();
  }
  // With no scripts, no thread starts; scriptsOver_ is set so that WaitForScripts returns at once.
  if (scripts_.empty()) {
    scriptsOver_ = true;
    return;
  }
  thread_ = std::thread([this] { Run(); });
}

ScriptedTerminal::~ScriptedTerminal() { Finish(Millis(0)); }

void ScriptedTerminal::Run() {
  const NativeFd listener = static_cast<NativeFd>(listener_);
  for (size_t i = 0; i < scripts_.size(); ++i) {
    // If stop is set while waiting for a client, the loop ends; later connections stay empty.
    if (!WaitFor(listener, POLLIN, stop_)) break;
    NativeFd fd = accept(listener, nullptr, nullptr);
#ifdef _WIN32
    if (fd == INVALID_SOCKET) break;
#else
    if (fd < 0) break;
#endif
    MakeNonBlocking(fd);
    // The Link is destroyed at the end of this iteration, closing its socket, so the next accept
    // happens only after this connection has ended.
    Link link(fd, connections_[i], options_.recordLimit, stop_);
    bool ok = true;
    bool ended = false;  // Close and Reset end the script
    for (const TerminalStep& step : scripts_[i].steps()) {
      switch (step.kind) {
        case TerminalStep::Kind::kSend:
          ok = link.Send(step.bytes);
          break;
        case TerminalStep::Kind::kReadLine:
          ok = link.ReadLine();
          break;
        case TerminalStep::Kind::kReadBytes:
          ok = link.ReadBytes(step.count);
          break;
        case TerminalStep::Kind::kPause:
          ok = link.Pause(step.delay);
          break;
        case TerminalStep::Kind::kClose:
          link.Shutdown();
          ended = true;
          break;
        case TerminalStep::Kind::kReset:
          link.Reset();
          ended = true;
          break;
      }
      if (!ok || ended) break;
    }
    // ok stays true through Close and Reset, so a script ended by either one counts as completed.
    if (ok) ++scriptsCompleted_;
    // This is set before Drain, so WaitForScripts can return while the last connection is still
    // recording; Finish's stop then ends the drain.
    if (i + 1 == scripts_.size()) scriptsOver_ = true;
    link.Drain();
  }
  // Also covers the loop ending early, after a stop or a failed accept.
  scriptsOver_ = true;
}

bool ScriptedTerminal::WaitForScripts(Millis timeout) {
  auto until = std::chrono::steady_clock::now() + timeout;
  while (!scriptsOver_ && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(Millis(5));
  }
  // Both conditions are required: every script has ended, and each one ran to its end.
  return scriptsOver_ && scriptsCompleted_ == static_cast<int>(scripts_.size());
}

void ScriptedTerminal::Finish(Millis timeout) {
  // The destructor's call after an accessor's Finish does nothing, which keeps the thread from
  // being joined twice.
  if (finished_) return;
  WaitForScripts(timeout);
  // stop_ is set only after the wait; the thread sees it within one poll slice and leaves Drain.
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  if (listener_ != kNone) CloseFd(static_cast<NativeFd>(listener_));
  listener_ = kNone;
  finished_ = true;
}

const std::string& ScriptedTerminal::Received(size_t connection) {
  // Finishing first joins the thread, which is the only writer of connections_, before the
  // recorded bytes are read.
  Finish();
  // A function-level static gives a lasting empty string to return by reference for an
  // out-of-range index.
  static const std::string kNothing;
  return connection < connections_.size() ? connections_[connection].received : kNothing;
}

uint64_t ScriptedTerminal::ReceivedCount(size_t connection) {
  Finish();
  return connection < connections_.size() ? connections_[connection].count : 0;
}

bool ScriptedTerminal::Completed() {
  Finish();
  return scriptsCompleted_ == static_cast<int>(scripts_.size());
}

}  // namespace kestrov::test
