// Windows Sockets reports the numbers the rest of the program uses, so nothing is translated
// here; WSAGetLastError is passed through.
#ifndef _WINSOCK_DEPRECATED_NO_WARNINGS
#define _WINSOCK_DEPRECATED_NO_WARNINGS  // inet_addr and gethostbyname are what we want here
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN  // keeps the old winsock.h out of windows.h
#endif
#include <windows.h>
#include <winsock2.h>

#include <chrono>
#include <climits>
#include <cstdint>
#include <cstring>
#include <mutex>

#include "platform/interrupt.h"
#include "platform/net.h"

namespace kestrov::platform {
namespace {

SOCKET Sock(SocketFd fd) { return static_cast<SOCKET>(fd); }

timeval ToTimeval(int64_t timeoutMs) {
  if (timeoutMs < 0) timeoutMs = 0;
  if (timeoutMs > static_cast<int64_t>(LONG_MAX) * 1000)
    timeoutMs = static_cast<int64_t>(LONG_MAX) * 1000;
  timeval tv{};
  tv.tv_sec = static_cast<long>(timeoutMs / 1000);
  tv.tv_usec = static_cast<long>((timeoutMs % 1000) * 1000);
  return tv;
}

// One select on one socket, without waiting. `write` selects writability instead of
// readability; `except` also watches the exception set (where a failed non-blocking connect is
// reported). 0 when ready, kNetTimedOut when not, or the error.
int PollOne(SocketFd fd, bool write, bool except, bool* failed) {
  fd_set ready;
  fd_set errors;
  FD_ZERO(&ready);
  FD_ZERO(&errors);
  FD_SET(Sock(fd), &ready);
  FD_SET(Sock(fd), &errors);
  timeval tv = ToTimeval(0);
  int n = ::select(0, write ? nullptr : &ready, write ? &ready : nullptr,
                   except ? &errors : nullptr, &tv);
  if (n == SOCKET_ERROR) return ::WSAGetLastError();
  if (n == 0) return kNetTimedOut;
  if (failed != nullptr) *failed = except && FD_ISSET(Sock(fd), &errors);
  return 0;
}

// Waits for the socket's readiness or a termination request, whichever comes first. select
// cannot wait for an event, so the socket's network events are routed to an event of their own
// for the wait, and both events are waited for together. The association is made before the
// state is looked at, so a change that comes in between still signals the event; the state is
// then confirmed with a select that does not wait. The socket stays non-blocking afterwards,
// as it already was.
int SelectOne(SocketFd fd, bool write, bool except, int64_t timeoutMs, bool* failed) {
  using Clock = std::chrono::steady_clock;
  if (timeoutMs < 0) timeoutMs = 0;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  const std::intptr_t wakeHandle = InterruptWakeHandle();
  const HANDLE wake = wakeHandle == -1 ? nullptr : reinterpret_cast<HANDLE>(wakeHandle);
  WSAEVENT ready = ::WSACreateEvent();
  if (ready == WSA_INVALID_EVENT) return ::WSAGetLastError();
  const long events = write ? (FD_WRITE | FD_CONNECT | FD_CLOSE) : (FD_READ | FD_CLOSE);
  int rc = 0;
  for (;;) {
    if (InterruptRequested()) {
      rc = kNetInterrupted;
      break;
    }
    if (::WSAEventSelect(Sock(fd), ready, events) == SOCKET_ERROR) {
      rc = ::WSAGetLastError();
      break;
    }
    rc = PollOne(fd, write, except, failed);
    if (rc != kNetTimedOut) break;
    int64_t left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) break;  // rc is kNetTimedOut
    HANDLE handles[2] = {ready, wake};
    const DWORD count = wake != nullptr ? 2 : 1;
    const DWORD waitMs =
        left >= static_cast<int64_t>(INFINITE) ? INFINITE - 1 : static_cast<DWORD>(left);
    DWORD woke = ::WaitForMultipleObjects(count, handles, FALSE, waitMs);
    if (woke == WAIT_FAILED) {
      rc = static_cast<int>(::GetLastError());
      break;
    }
    if (count == 2 && woke == WAIT_OBJECT_0 + 1) {
      rc = kNetInterrupted;
      break;
    }
    ::WSAResetEvent(ready);  // looked at again above; a time-out is decided there too
  }
  ::WSAEventSelect(Sock(fd), nullptr, 0);
  ::WSACloseEvent(ready);
  return rc;
}

}  // namespace

int NetStartup() {
  static std::once_flag once;
  static int result = 0;
  std::call_once(once, [] {
    WSADATA data;
    result = ::WSAStartup(MAKEWORD(1, 1), &data);
  });
  return result;
}

uint32_t ParseIPv4Address(const std::string& text) {
  return static_cast<uint32_t>(::inet_addr(text.c_str()));
}

int ResolveIPv4Host(const std::string& name, uint32_t* address) {
  hostent* host = ::gethostbyname(name.c_str());
  if (host == nullptr) return ::WSAGetLastError();
  if (host->h_addrtype != AF_INET || host->h_addr_list == nullptr ||
      host->h_addr_list[0] == nullptr) {
    return WSANO_DATA;
  }
  std::memcpy(address, host->h_addr_list[0], sizeof *address);
  return 0;
}

int OpenTcpSocket(SocketFd* fd) {
  SOCKET s = ::socket(AF_INET, SOCK_STREAM, 0);
  if (s == INVALID_SOCKET) return ::WSAGetLastError();
  // The archiver is started while the connection is open; it must not inherit it.
  ::SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
  *fd = static_cast<SocketFd>(s);
  return 0;
}

int SetNonBlocking(SocketFd fd) {
  u_long on = 1;
  if (::ioctlsocket(Sock(fd), FIONBIO, &on) == SOCKET_ERROR) return ::WSAGetLastError();
  return 0;
}

int StartConnect(SocketFd fd, uint32_t address, uint16_t port) {
  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  peer.sin_port = ::htons(port);
  peer.sin_addr.s_addr = address;
  if (::connect(Sock(fd), reinterpret_cast<const sockaddr*>(&peer), sizeof peer) == 0) return 0;
  return ::WSAGetLastError();
}

int WaitConnected(SocketFd fd, int64_t timeoutMs) {
  bool failed = false;
  int rc = SelectOne(fd, true, true, timeoutMs, &failed);
  if (rc != 0 || !failed) return rc;
  // A refused or unreachable connect shows up in the exception set; its reason in SO_ERROR.
  int error = 0;
  int length = sizeof error;
  if (::getsockopt(Sock(fd), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length) ==
      SOCKET_ERROR) {
    return ::WSAGetLastError();
  }
  return error != 0 ? error : WSAECONNREFUSED;
}

int WaitReadable(SocketFd fd, int64_t timeoutMs) {
  // Whoever waits to read waits for the answer to what was sent last, so that must be on its
  // way: after a file's bytes, Nagle's algorithm would hold the short END command until the
  // terminal acknowledges the last segment, which a terminal that delays acknowledgements does
  // only after its delay. Switching Nagle off sends what it holds; switching it on again keeps
  // the next file's blocks coalesced.
  BOOL on = TRUE;
  BOOL off = FALSE;
  ::setsockopt(Sock(fd), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
  ::setsockopt(Sock(fd), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&off), sizeof off);
  return SelectOne(fd, false, false, timeoutMs, nullptr);
}

int WaitWritable(SocketFd fd, int64_t timeoutMs) {
  return SelectOne(fd, true, false, timeoutMs, nullptr);
}

int Receive(SocketFd fd, char* buffer, size_t capacity, size_t* received) {
  int length = capacity > static_cast<size_t>(INT_MAX) ? INT_MAX : static_cast<int>(capacity);
  int n = ::recv(Sock(fd), buffer, length, 0);
  if (n == SOCKET_ERROR) return ::WSAGetLastError();
  *received = static_cast<size_t>(n);
  return 0;
}

int Send(SocketFd fd, const char* data, size_t length, size_t* sent) {
  int chunk = length > static_cast<size_t>(INT_MAX) ? INT_MAX : static_cast<int>(length);
  int n = ::send(Sock(fd), data, chunk, 0);
  if (n == SOCKET_ERROR) return ::WSAGetLastError();
  *sent = static_cast<size_t>(n);
  return 0;
}

int CloseSocket(SocketFd fd) {
  if (::closesocket(Sock(fd)) == SOCKET_ERROR) return ::WSAGetLastError();
  return 0;
}

}  // namespace kestrov::platform
