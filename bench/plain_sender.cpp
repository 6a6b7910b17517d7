// The least a download has to do: connect and push the file in 512-byte blocks with blocking
// sends. A yardstick for the time of a whole application download.
//
//   kestrov-plain-sender HOST PORT FILE
//
// After the last block the sender closes its direction and waits until the receiver has closed,
// so the time covers delivery, not just handing bytes to the kernel.
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

bool SendAll(int fd, const char* p, size_t n) {
  while (n > 0) {
    ssize_t sent = send(fd, p, n, MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += sent;
    n -= static_cast<size_t>(sent);
  }
  return true;
}

int Connect(const char* host, const char* port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  if (getaddrinfo(host, port, &hints, &list) != 0) return -1;
  int fd = -1;
  for (addrinfo* ai = list; ai != nullptr && fd < 0; ai = ai->ai_next) {
    fd = socket(ai->ai_family, ai->ai_socktype, ai->ai_protocol);
    if (fd >= 0 && connect(fd, ai->ai_addr, ai->ai_addrlen) != 0) {
      close(fd);
      fd = -1;
    }
  }
  freeaddrinfo(list);
  return fd;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s HOST PORT FILE\n", argv[0]);
    return 1;
  }
  std::FILE* file = std::fopen(argv[3], "rb");
  if (file == nullptr) {
    std::perror(argv[3]);
    return 1;
  }
  const int fd = Connect(argv[1], argv[2]);
  if (fd < 0) {
    std::fprintf(stderr, "cannot connect to %s:%s\n", argv[1], argv[2]);
    std::fclose(file);
    return 1;
  }
  char block[512];
  long long total = 0;
  size_t n;
  int rc = 0;
  while ((n = std::fread(block, 1, sizeof block, file)) > 0) {
    if (!SendAll(fd, block, n)) {
      std::perror("send");
      rc = 2;
      break;
    }
    total += static_cast<long long>(n);
  }
  std::fclose(file);
  if (rc == 0) {
    shutdown(fd, SHUT_WR);
    char drain[256];
    while (recv(fd, drain, sizeof drain, 0) > 0) {
    }
    std::printf("%lld\n", total);
  }
  close(fd);
  return rc;
}
