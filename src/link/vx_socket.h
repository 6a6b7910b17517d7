// VXSocket: the handle of the one TCP connection to the terminal. Error codes are Windows
// Sockets numbers on every platform.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/run_context.h"
#include "platform/net.h"

namespace kestrov {

inline constexpr int kWsaEinval = 10022;
inline constexpr int kWsaEwouldblock = 10035;
inline constexpr int kWsaEaddrnotavail = 10049;
inline constexpr int kWsaEconnaborted = 10053;
inline constexpr int kWsaEtimedout = 10060;

// A handle is valid while its signature reads "VXSocket"; every operation checks it first and
// touches nothing of a handle that fails the check (or of a null pointer).
struct VXSocket {
  char signature[9] = {'V', 'X', 'S', 'o', 'c', 'k', 'e', 't', '\0'};
  platform::SocketFd socket = platform::kNoSocket;
  int32_t lastError = 0;
  uint32_t address = 0;  // IPv4, network byte order; 0 = not set
  std::string dottedAddress;
  std::string hostName;
  uint16_t port = 0;
  int32_t timeoutSeconds = 0;  // connect, receive and send waits
};

// A new handle (socket library started on first use), or null with *error set: ENOMEM when
// memory ran out, otherwise the socket library's start-up error.
VXSocket* SocketCreate(int* error);
// Ownership of a handle from SocketCreate: releasing it closes and destroys it.
VXSocketPtr OwnSocket(VXSocket* handle);
// SocketClose, then releases the handle. 0, or 10022 for an invalid handle.
int SocketDestroy(VXSocket* handle);
// A dotted IPv4 text of at most 15 characters that is neither 0.0.0.0 nor 255.255.255.255.
// 0, or 10022 (also stored in lastError).
int SocketSetAddress(VXSocket* handle, const std::string& dotted);
// A host name (or dotted text) shorter than 256 characters; takes its first IPv4 address.
// 0, 10022, or the resolver's error (11001 host not found, ...); failures go to lastError.
int SocketResolveHost(VXSocket* handle, const std::string& name);
// 0, or 10022 for an invalid handle.
int SocketSetPort(VXSocket* handle, uint16_t port);
int SocketSetTimeout(VXSocket* handle, int32_t seconds);
// Opens a non-blocking socket and connects, waiting at most the time-out. Returns 0 (lastError
// then holds 10035 when the connect went through the in-progress state, as it normally does),
// 10049 without an address, 10053 when the wait ran out, or the system's error (10061
// refused, ...; 10004 when a termination request ended the wait). Every failure after the
// socket was opened except the switch to non-blocking mode closes it again. A socket still open
// from an earlier connect is closed first.
int SocketConnect(VXSocket* handle);
// Closes the socket (nothing to do without one). 0, 10022 for an invalid handle, or the close
// error (also in lastError); the socket is gone either way.
int SocketClose(VXSocket* handle);
// Receives into `buffer` until at least min(capacity, minimum) bytes are there or the deadline
// (now + time-out, in whole calendar seconds) has come. Returns the bytes received (>= 1), 0
// when the deadline came first (lastError untouched; bytes of this call are then not
// reported) or the peer closed the connection before anything arrived, -1 on error (lastError
// set and the socket closed; 10022 without a socket; nothing recorded for an invalid handle).
// A peer that closed the connection ends the call at once with what has arrived. A termination
// request (platform/interrupt.h), before or during the call, is an error: 10004.
long SocketReceive(VXSocket* handle, char* buffer, size_t capacity, size_t minimum);
// Sends `length` bytes. With `wait`, the whole buffer goes out: whenever the socket cannot take
// more, it waits at most the time-out for room; returns `length`, or 0 when such a wait ran
// out (lastError 10053, socket closed). Without `wait`, one attempt that returns what it took
// (a socket that can take nothing at all is then an error, 10035). -1 on error (lastError set,
// socket closed; 10022 without a socket; 10004 after a termination request, before or during
// the call). A peer that has gone never raises a signal.
long SocketSend(VXSocket* handle, const char* data, size_t length, bool wait);
// lastError of a valid handle, 10022 otherwise.
int SocketLastError(const VXSocket* handle);
// Where a connect goes, as a person reads it: "Adresse 10.1.2.4 Port 5010"; empty for an
// invalid handle or one without an address.
std::string SocketTargetText(const VXSocket* handle);

}  // namespace kestrov
