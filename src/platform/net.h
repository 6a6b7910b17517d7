// TCP client sockets, IPv4 only. Every error is a Windows Sockets error number on every
// platform (10035 would block, 10061 refused, 11001 host not found, ...): the POSIX build
// translates its errno and resolver codes in one table, so callers, the log and the database
// see the same numbers everywhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kestrov::platform {

// An opaque socket descriptor; kNoSocket when none is open.
using SocketFd = std::intptr_t;
inline constexpr SocketFd kNoSocket = -1;

// Windows Sockets numbers that the seam itself produces.
inline constexpr int kNetWouldBlock = 10035;  // WSAEWOULDBLOCK, also "connect in progress"
inline constexpr int kNetInvalid = 10022;     // WSAEINVAL

// Result of a wait that ran out of time; every other non-zero wait result is an error number.
inline constexpr int kNetTimedOut = -1;

// The "no address" value of ParseIPv4Address (also the address 255.255.255.255).
inline constexpr uint32_t kNoIPv4Address = 0xFFFFFFFFu;

// Starts the socket library once per process (Windows Sockets 1.1; nothing to do on POSIX).
// Returns 0, or the library's error. Later calls return the first call's result.
int NetStartup();

// A dotted IPv4 text as inet_addr reads it ("a.b.c.d", also the shorter and octal/hex forms).
// Returns the address in network byte order, or kNoIPv4Address when the text is not one.
uint32_t ParseIPv4Address(const std::string& text);

// Resolves a host name or dotted text to its first IPv4 address (network byte order).
// Returns 0, or 11001 (host not found), 11002 (try again), 11003, 11004 (no address).
int ResolveIPv4Host(const std::string& name, uint32_t* address);

// Opens an IPv4 stream socket. Returns 0 with *fd set, or the error.
int OpenTcpSocket(SocketFd* fd);

// Switches the socket to non-blocking mode. Returns 0 or the error.
int SetNonBlocking(SocketFd fd);

// Starts connecting to address (network byte order) and port (host byte order). Returns 0 when
// connected at once, kNetWouldBlock while the connection is being made, or the error.
int StartConnect(SocketFd fd, uint32_t address, uint16_t port);

// Every wait below also ends, at once, when a termination request arrives (platform/interrupt.h)
// and then returns kNetInterrupted (10004).

// Waits at most timeoutMs (negative counts as 0) for a started connect to finish. Returns 0
// when connected, kNetTimedOut, or the error (the connect's own failure, such as 10061, or the
// wait's).
int WaitConnected(SocketFd fd, int64_t timeoutMs);

// Waits at most timeoutMs (negative counts as 0) until the socket is readable (data, end of
// stream or an error pending) or writable. Returns 0, kNetTimedOut, or the wait's error.
int WaitReadable(SocketFd fd, int64_t timeoutMs);
int WaitWritable(SocketFd fd, int64_t timeoutMs);

// Receives at most `capacity` bytes. Returns 0 with *received set (0 = the peer closed its
// direction), or the error (kNetWouldBlock when nothing is there yet).
int Receive(SocketFd fd, char* buffer, size_t capacity, size_t* received);

// Sends at most `length` bytes in one call; a peer that has gone never raises a signal.
// Returns 0 with *sent set (possibly fewer than `length`), or the error (kNetWouldBlock when
// the socket cannot take anything now).
int Send(SocketFd fd, const char* data, size_t length, size_t* sent);

// Closes the socket. Returns 0 or the error; the descriptor is gone either way.
int CloseSocket(SocketFd fd);

}  // namespace kestrov::platform
