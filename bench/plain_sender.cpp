// The least a download has to do: connect and push the file in 512-byte blocks with blocking
// sends. A yardstick for the time of a whole application download.
//
//   kestrov-plain-sender HOST PORT FILE
//   kestrov-plain-sender HOST PORT FILE DIGEST CRC
//
// With three arguments the receiver is a bare sink: after the last block the sender closes its
// direction and waits until the receiver has closed, so the time covers delivery, not just
// handing bytes to the kernel.
//
// With DIGEST and CRC the receiver is a terminal: the sender logs in, announces the file with
// the given digest, sends the blocks, ends with the given checksum and waits for the reply, the
// same conversation an application download has, without computing anything itself (the
// caller has the digest and the checksum from elsewhere). It prints the byte count and the
// terminal's last reply, and exits 3 unless that reply is 250.
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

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

// One reply line without its line end; empty when the peer closed first. The terminal answers
// one line per command, so reading byte by byte cannot swallow file bytes or the next reply.
std::string ReadReply(int fd) {
  std::string line;
  char c;
  for (;;) {
    ssize_t n = recv(fd, &c, 1, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return line;
    if (c == '\n') break;
    line += c;
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

// Sends `command` and checks that the reply begins with `code`.
bool Exchange(int fd, const std::string& command, const char* code, std::string& reply) {
  const std::string line = command + "\r\n";
  if (!SendAll(fd, line.data(), line.size())) return false;
  reply = ReadReply(fd);
  return reply.compare(0, 3, code) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 && argc != 6) {
    std::fprintf(stderr, "usage: %s HOST PORT FILE [DIGEST CRC]\n", argv[0]);
    return 1;
  }
  const bool terminal = argc == 6;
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
  if (terminal) {
    std::fseek(file, 0, SEEK_END);
    const long size = std::ftell(file);
    std::rewind(file);
    std::string name = argv[3];
    name = name.substr(name.find_last_of('/') + 1);
    std::string reply = ReadReply(fd);
    if (reply.compare(0, 3, "200") != 0 || !Exchange(fd, "USER Supervisor", "331", reply) ||
        !Exchange(fd, "PASS h2k9w4p7x3mzqa", "230", reply) ||
        !Exchange(fd,
                  "DOWNLOADPGM BEGIN \"" + name + "\" " + std::to_string(size) + " /C:" + argv[4],
                  "200", reply)) {
      std::fprintf(stderr, "terminal refused: %s\n", reply.c_str());
      std::fclose(file);
      close(fd);
      return 3;
    }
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
  if (rc == 0 && terminal) {
    std::string reply;
    const bool accepted = Exchange(fd, std::string("DOWNLOADPGM END ") + argv[5], "250", reply);
    std::printf("%lld %s\n", total, reply.c_str());
    if (!accepted) rc = 3;
  } else if (rc == 0) {
    shutdown(fd, SHUT_WR);
    char drain[256];
    while (recv(fd, drain, sizeof drain, 0) > 0) {
    }
    std::printf("%lld\n", total);
  }
  close(fd);
  return rc;
}
