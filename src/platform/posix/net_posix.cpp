#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>

#include "platform/interrupt.h"
#include "platform/net.h"

namespace kestrov::platform {
namespace {

// Callers, the log and the terminal table know only Windows Sockets numbers, so every errno and
// every resolver result is translated here and nowhere else.
enum class Origin { kErrno, kResolver };

struct WsaMapping {
  Origin origin;
  int code;
  int wsa;
};

constexpr WsaMapping kWsaTable[] = {
    {Origin::kErrno, EINTR, 10004},         // WSAEINTR
    {Origin::kErrno, EBADF, 10009},         // WSAEBADF
    {Origin::kErrno, EACCES, 10013},        // WSAEACCES
    {Origin::kErrno, EFAULT, 10014},        // WSAEFAULT
    {Origin::kErrno, EINVAL, 10022},        // WSAEINVAL
    {Origin::kErrno, EMFILE, 10024},        // WSAEMFILE
    {Origin::kErrno, ENFILE, 10024},        // WSAEMFILE
    {Origin::kErrno, EWOULDBLOCK, 10035},   // WSAEWOULDBLOCK
    {Origin::kErrno, EAGAIN, 10035},        // WSAEWOULDBLOCK
    {Origin::kErrno, EINPROGRESS, 10035},   // Winsock reports a pending connect as would-block
    {Origin::kErrno, EALREADY, 10037},      // WSAEALREADY
    {Origin::kErrno, ENOTSOCK, 10038},      // WSAENOTSOCK
    {Origin::kErrno, EDESTADDRREQ, 10039},  // WSAEDESTADDRREQ
    {Origin::kErrno, EMSGSIZE, 10040},      // WSAEMSGSIZE
    {Origin::kErrno, EPROTOTYPE, 10041},    // WSAEPROTOTYPE
    {Origin::kErrno, ENOPROTOOPT, 10042},   // WSAENOPROTOOPT
    {Origin::kErrno, EPROTONOSUPPORT, 10043},
    {Origin::kErrno, ESOCKTNOSUPPORT, 10044},
    {Origin::kErrno, EOPNOTSUPP, 10045},  // WSAEOPNOTSUPP
    {Origin::kErrno, EPFNOSUPPORT, 10046},
    {Origin::kErrno, EAFNOSUPPORT, 10047},
    {Origin::kErrno, EADDRINUSE, 10048},
    {Origin::kErrno, EADDRNOTAVAIL, 10049},
    {Origin::kErrno, ENETDOWN, 10050},
    {Origin::kErrno, ENETUNREACH, 10051},
    {Origin::kErrno, ENETRESET, 10052},
    {Origin::kErrno, ECONNABORTED, 10053},
    {Origin::kErrno, ECONNRESET, 10054},  // WSAECONNRESET
    // Writing to a connection the peer has closed: Winsock reports that as a reset, and so do
    // we, so the terminal going away reads the same on every platform.
    {Origin::kErrno, EPIPE, 10054},
    {Origin::kErrno, ENOBUFS, 10055},  // WSAENOBUFS
    {Origin::kErrno, ENOMEM, 10055},
    {Origin::kErrno, EISCONN, 10056},
    {Origin::kErrno, ENOTCONN, 10057},
    {Origin::kErrno, ESHUTDOWN, 10058},
    {Origin::kErrno, ETIMEDOUT, 10060},
    {Origin::kErrno, ECONNREFUSED, 10061},
    {Origin::kErrno, ELOOP, 10062},
    {Origin::kErrno, ENAMETOOLONG, 10063},
    {Origin::kErrno, EHOSTDOWN, 10064},
    {Origin::kErrno, EHOSTUNREACH, 10065},
    {Origin::kResolver, EAI_NONAME, 11001},  // WSAHOST_NOT_FOUND
    {Origin::kResolver, EAI_AGAIN, 11002},   // WSATRY_AGAIN
    {Origin::kResolver, EAI_FAIL, 11003},    // WSANO_RECOVERY
#ifdef EAI_NODATA
    {Origin::kResolver, EAI_NODATA, 11004},  // WSANO_DATA: the name exists, without address
#endif
#ifdef EAI_ADDRFAMILY
    {Origin::kResolver, EAI_ADDRFAMILY, 11004},
#endif
    {Origin::kResolver, EAI_MEMORY, 10055},
    {Origin::kResolver, EAI_FAMILY, 10047},
    {Origin::kResolver, EAI_SOCKTYPE, 10044},
    {Origin::kResolver, EAI_SERVICE, 10109},  // WSATYPE_NOT_FOUND
    {Origin::kResolver, EAI_BADFLAGS, 10022},
};
// What is not in the table still has to be a Windows Sockets number, not a bare errno that
// could be mistaken for a terminal's reply code.
constexpr int kUnknownErrnoWsa = 10107;     // WSASYSCALLFAILURE
constexpr int kUnknownResolverWsa = 11003;  // WSANO_RECOVERY

int ToWsa(Origin origin, int code) {
  for (const WsaMapping& m : kWsaTable) {
    if (m.origin == origin && m.code == code) return m.wsa;
  }
  return origin == Origin::kErrno ? kUnknownErrnoWsa : kUnknownResolverWsa;
}

int LastErrorWsa() { return ToWsa(Origin::kErrno, errno); }

int Fd(SocketFd fd) { return static_cast<int>(fd); }

// poll for one event, restarting after signals with the time that is left. The interrupt pipe
// is polled beside the socket, so a termination request ends the wait at once.
int WaitFor(SocketFd fd, short events, int64_t timeoutMs, short* revents) {
  using Clock = std::chrono::steady_clock;
  if (timeoutMs < 0) timeoutMs = 0;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  const int wake = static_cast<int>(InterruptWakeHandle());
  for (;;) {
    if (InterruptRequested()) return kNetInterrupted;
    pollfd entries[2] = {{Fd(fd), events, 0}, {wake, POLLIN, 0}};
    const nfds_t count = wake >= 0 ? 2 : 1;
    int64_t left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left < 0) left = 0;
    int ready = ::poll(entries, count, static_cast<int>(left > INT_MAX ? INT_MAX : left));
    if (ready < 0) {
      if (errno == EINTR) continue;
      return LastErrorWsa();
    }
    if (count == 2 && entries[1].revents != 0) return kNetInterrupted;
    if (ready == 0) {
      if (Clock::now() < deadline) continue;  // the poll's granularity woke us early
      return kNetTimedOut;
    }
    if (entries[0].revents & POLLNVAL) return 10038;  // WSAENOTSOCK, as select reports it
    *revents = entries[0].revents;
    return 0;
  }
}

}  // namespace

int NetStartup() { return 0; }

uint32_t ParseIPv4Address(const std::string& text) {
  return static_cast<uint32_t>(::inet_addr(text.c_str()));
}

int ResolveIPv4Host(const std::string& name, uint32_t* address) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  int rc = ::getaddrinfo(name.c_str(), nullptr, &hints, &list);
  if (rc != 0) return rc == EAI_SYSTEM ? LastErrorWsa() : ToWsa(Origin::kResolver, rc);
  int result = ToWsa(Origin::kResolver, EAI_FAIL);
  for (addrinfo* ai = list; ai != nullptr; ai = ai->ai_next) {
    if (ai->ai_family == AF_INET && ai->ai_addr != nullptr) {
      sockaddr_in in{};
      std::memcpy(&in, ai->ai_addr, sizeof in);
      *address = in.sin_addr.s_addr;
      result = 0;
      break;
    }
  }
  ::freeaddrinfo(list);
  return result;
}

int OpenTcpSocket(SocketFd* fd) {
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  if (s < 0) return LastErrorWsa();
  // The archiver is started while the connection is open; it has no business with it.
  ::fcntl(s, F_SETFD, FD_CLOEXEC);
#if !defined(MSG_NOSIGNAL) && defined(SO_NOSIGPIPE)
  int on = 1;
  ::setsockopt(s, SOL_SOCKET, SO_NOSIGPIPE, &on, sizeof on);
#endif
  *fd = s;
  return 0;
}

int SetNonBlocking(SocketFd fd) {
  int flags = ::fcntl(Fd(fd), F_GETFL, 0);
  if (flags < 0 || ::fcntl(Fd(fd), F_SETFL, flags | O_NONBLOCK) < 0) return LastErrorWsa();
  return 0;
}

int StartConnect(SocketFd fd, uint32_t address, uint16_t port) {
  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  peer.sin_port = htons(port);
  peer.sin_addr.s_addr = address;
  if (::connect(Fd(fd), reinterpret_cast<const sockaddr*>(&peer), sizeof peer) == 0) return 0;
  return LastErrorWsa();
}

int WaitConnected(SocketFd fd, int64_t timeoutMs) {
  short revents = 0;
  int rc = WaitFor(fd, POLLOUT, timeoutMs, &revents);
  if (rc != 0) return rc;
  // Writable also means "the attempt is over"; whether it succeeded is in SO_ERROR.
  int error = 0;
  socklen_t length = sizeof error;
  if (::getsockopt(Fd(fd), SOL_SOCKET, SO_ERROR, &error, &length) < 0) return LastErrorWsa();
  return error == 0 ? 0 : ToWsa(Origin::kErrno, error);
}

int WaitReadable(SocketFd fd, int64_t timeoutMs) {
  // Whoever waits to read waits for the answer to what was sent last, so that must be on its
  // way. After a file's bytes, Nagle's algorithm holds the short END command until the terminal
  // acknowledges the last segment, which a terminal that delays acknowledgements does only
  // after its delay: 40 ms or more per download. Switching Nagle off sends what it holds;
  // switching it on again keeps the next file's 512-byte blocks coalesced, without which they
  // cost several times as much.
  int on = 1;
  int off = 0;
  ::setsockopt(Fd(fd), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  ::setsockopt(Fd(fd), IPPROTO_TCP, TCP_NODELAY, &off, sizeof off);
  short revents = 0;
  return WaitFor(fd, POLLIN, timeoutMs, &revents);
}

int WaitWritable(SocketFd fd, int64_t timeoutMs) {
  short revents = 0;
  return WaitFor(fd, POLLOUT, timeoutMs, &revents);
}

int Receive(SocketFd fd, char* buffer, size_t capacity, size_t* received) {
  for (;;) {
    ssize_t n = ::recv(Fd(fd), buffer, capacity, 0);
    if (n >= 0) {
      *received = static_cast<size_t>(n);
      return 0;
    }
    if (errno != EINTR) return LastErrorWsa();
  }
}

int Send(SocketFd fd, const char* data, size_t length, size_t* sent) {
#ifdef MSG_NOSIGNAL
  constexpr int kFlags = MSG_NOSIGNAL;  // a terminal that hung up must not kill the run
#else
  constexpr int kFlags = 0;  // SO_NOSIGPIPE was set when the socket was opened
#endif
  for (;;) {
    ssize_t n = ::send(Fd(fd), data, length, kFlags);
    if (n >= 0) {
      *sent = static_cast<size_t>(n);
      return 0;
    }
    if (errno != EINTR) return LastErrorWsa();
  }
}

int CloseSocket(SocketFd fd) {
  // After EINTR the descriptor is released all the same; retrying could close someone else's.
  if (::close(Fd(fd)) < 0 && errno != EINTR) return LastErrorWsa();
  return 0;
}

}  // namespace kestrov::platform
