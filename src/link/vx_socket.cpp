#include "link/vx_socket.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <new>

#include "base/run_context.h"
#include "base/text.h"
#include "platform/interrupt.h"

namespace kestrov {
namespace {

constexpr char kSignature[9] = "VXSocket";

bool IsValid(const VXSocket* handle) {
  return handle != nullptr && std::memcmp(handle->signature, kSignature, sizeof kSignature) == 0;
}

int64_t TimeoutMs(const VXSocket* handle) { return int64_t{handle->timeoutSeconds} * 1000; }

// The socket cannot be trusted after a failed connect, wait, receive or send: it is closed, so
// the next call on the handle fails with 10022 instead of talking to a broken connection.
void Drop(VXSocket* handle) {
  if (handle->socket != platform::kNoSocket) platform::CloseSocket(handle->socket);
  handle->socket = platform::kNoSocket;
}

int DropWith(VXSocket* handle, int error) {
  handle->lastError = error;
  Drop(handle);
  return error;
}

}  // namespace

VXSocketPtr OwnSocket(VXSocket* handle) {
  return VXSocketPtr(handle, ReleaseWith<VXSocket>{[](VXSocket* socket) { SocketDestroy(socket); }});
}

VXSocket* SocketCreate(int* error) {
  int ignored = 0;
  if (error == nullptr) error = &ignored;
  VXSocket* handle = new (std::nothrow) VXSocket;
  if (handle == nullptr) {
    *error = ENOMEM;
    return nullptr;
  }
  int started = platform::NetStartup();
  if (started != 0) {
    delete handle;
    *error = started;
    return nullptr;
  }
  *error = 0;
  return handle;
}

int SocketDestroy(VXSocket* handle) {
  if (!IsValid(handle)) return kWsaEinval;
  SocketClose(handle);
  handle->signature[0] = '\0';  // a stale pointer must not pass for a handle
  delete handle;
  return 0;
}

int SocketSetAddress(VXSocket* handle, const std::string& dotted) {
  if (!IsValid(handle)) return kWsaEinval;
  uint32_t address = dotted.size() <= 15 ? platform::ParseIPv4Address(dotted) : 0;
  if (address == 0 || address == platform::kNoIPv4Address) {
    handle->lastError = kWsaEinval;
    return kWsaEinval;
  }
  handle->address = address;
  handle->dottedAddress = dotted;
  return 0;
}

int SocketResolveHost(VXSocket* handle, const std::string& name) {
  if (!IsValid(handle)) return kWsaEinval;
  if (name.size() >= 256) {
    handle->lastError = kWsaEinval;
    return kWsaEinval;
  }
  uint32_t address = 0;
  int rc = platform::ResolveIPv4Host(name, &address);
  if (rc != 0) {
    handle->lastError = rc;
    return rc;
  }
  handle->address = address;
  handle->hostName = name;
  return 0;
}

int SocketSetPort(VXSocket* handle, uint16_t port) {
  if (!IsValid(handle)) return kWsaEinval;
  handle->port = port;
  return 0;
}

int SocketSetTimeout(VXSocket* handle, int32_t seconds) {
  if (!IsValid(handle)) return kWsaEinval;
  handle->timeoutSeconds = seconds;
  return 0;
}

int SocketConnect(VXSocket* handle) {
  if (!IsValid(handle)) return kWsaEinval;
  Drop(handle);  // a second connect must not leak the first socket

  platform::SocketFd fd = platform::kNoSocket;
  int rc = platform::OpenTcpSocket(&fd);
  if (rc != 0) {
    handle->lastError = rc;
    return rc;
  }
  handle->socket = fd;
  rc = platform::SetNonBlocking(fd);
  if (rc != 0) {
    handle->lastError = rc;  // the socket stays; SocketClose releases it
    return rc;
  }
  if (handle->address == 0) return DropWith(handle, kWsaEaddrnotavail);

  rc = platform::StartConnect(fd, handle->address, handle->port);
  if (rc == kWsaEwouldblock) {
    // Callers report lastError after a receive time-out; for a connection made in the ordinary
    // way that is this value.
    handle->lastError = kWsaEwouldblock;
  } else if (rc != 0) {
    return DropWith(handle, rc);
  }
  rc = platform::WaitConnected(fd, TimeoutMs(handle));
  if (rc == platform::kNetTimedOut) return DropWith(handle, kWsaEconnaborted);
  if (rc != 0) return DropWith(handle, rc);
  return 0;
}

int SocketClose(VXSocket* handle) {
  if (!IsValid(handle)) return kWsaEinval;
  if (handle->socket == platform::kNoSocket) return 0;
  int rc = platform::CloseSocket(handle->socket);
  handle->socket = platform::kNoSocket;
  if (rc != 0) handle->lastError = rc;
  return rc;
}

long SocketReceive(VXSocket* handle, char* buffer, size_t capacity, size_t minimum) {
  if (!IsValid(handle)) return -1;
  if (handle->socket == platform::kNoSocket) {
    handle->lastError = kWsaEinval;
    return -1;
  }
  // A transfer whose socket always has room never waits; it must stop all the same.
  if (platform::InterruptRequested()) {
    DropWith(handle, platform::kNetInterrupted);
    return -1;
  }
  const size_t wanted = std::min(capacity, minimum);
  // Whole calendar seconds: the limit the terminals are given, up to a second shorter than the
  // time-out.
  const std::time_t deadline = std::time(nullptr) + handle->timeoutSeconds;
  size_t total = 0;
  for (;;) {
    const int64_t left = static_cast<int64_t>(deadline - std::time(nullptr));
    int rc = platform::WaitReadable(handle->socket, left * 1000);
    if (rc == platform::kNetTimedOut) return 0;
    if (rc != 0) {
      DropWith(handle, rc);
      return -1;
    }
    size_t received = 0;
    rc = platform::Receive(handle->socket, buffer + total, capacity - total, &received);
    if (rc == platform::kNetWouldBlock) {
      received = 0;  // readiness without data: nothing lost, wait again
    } else if (rc != 0) {
      DropWith(handle, rc);
      return -1;
    } else if (received == 0) {
      // The peer closed its direction: nothing more can arrive before the deadline, so there
      // is no point in spinning until it comes.
      return static_cast<long>(total);
    }
    total += received;
    if (total >= wanted) return static_cast<long>(total);
    if (std::time(nullptr) >= deadline) return static_cast<long>(total);
  }
}

long SocketSend(VXSocket* handle, const char* data, size_t length, bool wait) {
  if (!IsValid(handle)) return -1;
  if (handle->socket == platform::kNoSocket) {
    handle->lastError = kWsaEinval;
    return -1;
  }
  if (platform::InterruptRequested()) {
    DropWith(handle, platform::kNetInterrupted);
    return -1;
  }
  size_t done = 0;
  for (;;) {
    size_t sent = 0;
    int rc = platform::Send(handle->socket, data + done, length - done, &sent);
    if (rc == platform::kNetWouldBlock && wait) {
      sent = 0;
    } else if (rc != 0) {
      DropWith(handle, rc);
      return -1;
    }
    done += sent;
    if (!wait) return static_cast<long>(done);
    if (done >= length) return static_cast<long>(length);
    // Only a full socket is waited for; a socket with room takes the next call at once.
    rc = platform::WaitWritable(handle->socket, TimeoutMs(handle));
    if (rc == platform::kNetTimedOut) {
      DropWith(handle, kWsaEconnaborted);
      return 0;
    }
    if (rc != 0) {
      DropWith(handle, rc);
      return -1;
    }
  }
}

int SocketLastError(const VXSocket* handle) {
  return IsValid(handle) ? handle->lastError : kWsaEinval;
}

std::string SocketTargetText(const VXSocket* handle) {
  if (!IsValid(handle) || handle->address == 0) return std::string();
  // Network byte order: the first byte in memory is the first number of the dotted form.
  unsigned char bytes[4];
  std::memcpy(bytes, &handle->address, sizeof bytes);
  return Format("Adresse %u.%u.%u.%u Port %u", bytes[0], bytes[1], bytes[2], bytes[3],
                static_cast<unsigned>(handle->port));
}

}  // namespace kestrov
