// TCP client sockets. Error numbers are Windows Sockets numbers on every platform.
#pragma once

#include <cstdint>

namespace kestrov::platform {

// An opaque socket descriptor; kNoSocket when none is open.
using SocketFd = std::intptr_t;
inline constexpr SocketFd kNoSocket = -1;

}  // namespace kestrov::platform
