// VXSocket: the handle of the one TCP connection to the terminal. Error codes are Windows
// Sockets numbers on every platform.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/net.h"

namespace kestrov {

inline constexpr int kWsaEinval = 10022;
inline constexpr int kWsaEwouldblock = 10035;
inline constexpr int kWsaEaddrnotavail = 10049;
inline constexpr int kWsaEconnaborted = 10053;

struct VXSocket {
  char signature[9] = {'V', 'X', 'S', 'o', 'c', 'k', 'e', 't', '\0'};
  platform::SocketFd socket = platform::kNoSocket;
  int32_t lastError = 0;
  uint32_t address = 0;  // IPv4, network byte order; 0 = not set
  std::string dottedAddress;
  std::string hostName;
  uint16_t port = 0;
  int32_t timeoutSeconds = 0;
};

// A new handle, or null with *error set.
VXSocket* SocketCreate(int* error);
// SocketClose, then releases the handle. 0, or 10022 for an invalid handle.
int SocketDestroy(VXSocket* handle);
// A dotted IPv4 text of at most 15 characters. 0 or 10022.
int SocketSetAddress(VXSocket* handle, const std::string& dotted);
// A host name (or dotted text) shorter than 256 characters. 0, 10022 or the resolver's error.
int SocketResolveHost(VXSocket* handle, const std::string& name);
int SocketSetPort(VXSocket* handle, uint16_t port);
int SocketSetTimeout(VXSocket* handle, int32_t seconds);
// Non-blocking connect, waiting at most the time-out. 0, 10049 without an address, 10053 when
// the wait ran out, or the error reported by the system.
int SocketConnect(VXSocket* handle);
// 0, 10022 for an invalid handle, or the close error.
int SocketClose(VXSocket* handle);
// Receives until at least min(capacity, minimum) bytes are there or the deadline passes.
// Returns the bytes received (>= 1), 0 on time-out, -1 on error (the socket is then closed).
long SocketReceive(VXSocket* handle, char* buffer, size_t capacity, size_t minimum);
// Sends all `length` bytes. With `wait`, waits for writability within the time-out. Returns
// `length`, 0 when the wait timed out (socket closed, lastError 10053), -1 on error.
long SocketSend(VXSocket* handle, const char* data, size_t length, bool wait);
// lastError of a valid handle, 10022 otherwise.
int SocketLastError(const VXSocket* handle);

}  // namespace kestrov
