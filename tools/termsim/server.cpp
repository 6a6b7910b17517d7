#include "server.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "connection.h"
#include "base/text.h"
#include "recorder.h"
#include "session.h"

namespace kestrov::termsim {

namespace {

class Listener {
 public:
  ~Listener() { Close(); }
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  // Binds and listens; false with `error` set when that fails.
  bool Open(const std::string& address, int port, std::string& error) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE;
    addrinfo* found = nullptr;
    int rc = ::getaddrinfo(address.c_str(), std::to_string(port).c_str(), &hints, &found);
    if (rc != 0) {
      error = "cannot resolve " + address + ": " + ::gai_strerror(rc);
      return false;
    }
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int on = 1;
    bool ok = fd_ >= 0 && ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) == 0 &&
              ::bind(fd_, found->ai_addr, found->ai_addrlen) == 0 && ::listen(fd_, 16) == 0;
    ::freeaddrinfo(found);
    if (!ok) {
      error = Format("cannot listen on %s:%d: %s", address.c_str(), port, std::strerror(errno));
      return false;
    }
    return true;
  }
  int Fd() const { return fd_; }

 private:
  int fd_ = -1;
};

std::string Endpoint(const sockaddr_in& address) {
  char text[INET_ADDRSTRLEN] = "";
  ::inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
  return Format("%s:%d", text, ntohs(address.sin_port));
}

// Written under a temporary name and renamed, so a test that sees the file sees all of it.
bool WriteReadyFile(const std::string& path, const std::string& endpoint) {
  const std::string temporary = path + ".tmp";
  std::FILE* f = std::fopen(temporary.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fprintf(f, "%s\n", endpoint.c_str()) > 0;
  ok = std::fclose(f) == 0 && ok;
  return ok && std::rename(temporary.c_str(), path.c_str()) == 0;
}

}  // namespace

int Serve(const Options& options) {
  Listener listener;
  std::string error;
  if (!listener.Open(options.listenAddress, options.port, error)) {
    std::fprintf(stderr, "kestrov-termsim: %s\n", error.c_str());
    return 1;
  }
  sockaddr_in bound{};
  socklen_t length = sizeof bound;
  ::getsockname(listener.Fd(), reinterpret_cast<sockaddr*>(&bound), &length);
  const std::string endpoint = Endpoint(bound);
  std::printf("listening %s\n", endpoint.c_str());
  std::fflush(stdout);
  if (!options.readyFile.empty() && !WriteReadyFile(options.readyFile, endpoint)) {
    std::fprintf(stderr, "kestrov-termsim: cannot write %s\n", options.readyFile.c_str());
    return 1;
  }

  Log log(options.logFile);
  log.Line(0, "listening " + endpoint);
  TerminalState state;
  state.clockOffsetSeconds = options.clockOffsetSeconds;
  if (options.holdsDefaultBoard) {
    std::string name = kDefaultBoardPackage;
    state.receivedNames.insert(ToLowerInPlace(name));
    log.Line(0, std::string("holding ") + kDefaultBoardPackage);
  }
  for (int number = 1;; ++number) {
    sockaddr_in peer{};
    socklen_t peerLength = sizeof peer;
    int fd =
        ::accept4(listener.Fd(), reinterpret_cast<sockaddr*>(&peer), &peerLength, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) {
        --number;
        continue;
      }
      std::fprintf(stderr, "kestrov-termsim: accept failed: %s\n", std::strerror(errno));
      return 1;
    }
    // With --once nobody else gets in: a second connection is refused, not left waiting.
    if (options.once) listener.Close();
    // Reply pieces must leave at once, each in its own segment, for the split faults to mean
    // anything.
    int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    Connection connection(
        fd, number, options.captureFile.empty() ? "" : CapturePath(options.captureFile, number));
    log.Line(number, "connection from " + Endpoint(peer));
    Session(connection, options, state, log).Run();
    if (options.once) return 0;
  }
}

}  // namespace kestrov::termsim
