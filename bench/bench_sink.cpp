// A receiver that accepts one connection and discards everything it reads, in large buffers.
//
//   kestrov-bench-sink ADDRESS PORT
//
// PORT 0 picks a free port. Prints "PORT <n>" once listening, "BYTES <n>" after the sender
// closed; then closes its side, which ends the sender's wait.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s ADDRESS PORT\n", argv[0]);
    return 1;
  }
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(std::atoi(argv[2])));
  if (inet_pton(AF_INET, argv[1], &addr.sin_addr) != 1) {
    std::fprintf(stderr, "bad address %s\n", argv[1]);
    return 1;
  }
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  const int on = 1;
  setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      listen(listener, 1) != 0) {
    std::perror("listen");
    return 1;
  }
  socklen_t len = sizeof addr;
  getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
  std::printf("PORT %u\n", ntohs(addr.sin_port));
  std::fflush(stdout);

  const int fd = accept(listener, nullptr, nullptr);
  close(listener);
  if (fd < 0) {
    std::perror("accept");
    return 1;
  }
  std::vector<char> buffer(1 << 20);
  long long total = 0;
  for (;;) {
    const ssize_t n = recv(fd, buffer.data(), buffer.size(), 0);
    if (n > 0) {
      total += n;
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
  close(fd);
  std::printf("BYTES %lld\n", total);
  return 0;
}
