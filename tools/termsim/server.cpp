#include "server.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <system_error>
#include <thread>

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

void InitialState(const Options& options, TerminalState& state, Log& log) {
  state.clockOffsetSeconds = options.clockOffsetSeconds;
  if (options.holdsDefaultBoard) {
    std::string name = kDefaultBoardPackage;
    state.receivedNames.insert(ToLowerInPlace(name));
    log.Line(0, std::string("holding ") + kDefaultBoardPackage);
  }
}

// Open files a terminal may need while it serves: its socket, the capture, a file being
// received, the system-database file and its store's directory listing.
constexpr rlim_t kFilesPerTerminal = 6;
constexpr rlim_t kFilesBesides = 64;

// Raises the soft open-file limit towards what `count` terminals need. False with `error` when
// even the hard limit does not let every terminal listen.
bool RaiseFileLimit(size_t count, std::string& error) {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return true;
  const rlim_t wanted = static_cast<rlim_t>(count) * kFilesPerTerminal + kFilesBesides;
  if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < wanted) {
    limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? wanted : std::min(wanted, limit.rlim_max);
    ::setrlimit(RLIMIT_NOFILE, &limit);
    ::getrlimit(RLIMIT_NOFILE, &limit);
  }
  if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < count + kFilesBesides) {
    error = Format("the open-file limit (%llu) is too low for %zu terminals",
                   static_cast<unsigned long long>(limit.rlim_cur), count);
    return false;
  }
  return true;
}

// One terminal of Serve. The dispatcher owns everything but `state` while a worker serves a
// connection; the worker touches only `state`, `log` (thread-safe) and the connection.
struct SimulatedTerminal {
  SimulatedTerminal(TerminalSetup& setup, Log terminalLog)
      : options(setup.options), address(setup.address), log(std::move(terminalLog)) {}
  const Options& options;
  std::string address;
  Log log;
  Listener listener;
  TerminalState state;
  int connections = 0;
  bool busy = false;
  bool waitingNoted = false;  // a second connection waits while this one is served
  std::atomic<bool> ended{false};
  std::thread worker;
};

}  // namespace

int Serve(const Options& common, std::vector<TerminalSetup>& setups) {
  std::string error;
  if (!RaiseFileLimit(setups.size(), error)) {
    std::fprintf(stderr, "kestrov-termsim: %s\n", error.c_str());
    return 1;
  }
  // Terminals whose log paths agree share one open file.
  std::map<std::string, std::shared_ptr<AppendFile>> logFiles;
  std::vector<std::unique_ptr<SimulatedTerminal>> terminals;
  std::string endpoints;
  for (TerminalSetup& setup : setups) {
    std::shared_ptr<AppendFile>& file = logFiles[setup.options.logFile];
    if (!file) file = std::make_shared<AppendFile>(setup.options.logFile);
    // The lines of one terminal among many name it.
    auto t = std::make_unique<SimulatedTerminal>(
        setup, Log(file, common.terminalCount > 0 ? setup.address : std::string()));
    if (!t->options.storeDir.empty()) {
      std::error_code ec;
      std::filesystem::create_directories(t->options.storeDir, ec);
      if (!std::filesystem::is_directory(t->options.storeDir, ec)) {
        std::fprintf(stderr, "kestrov-termsim: %s is not a directory\n",
                     t->options.storeDir.c_str());
        return 2;
      }
    }
    if (t->options.down) {
      std::printf("down %s:%d\n", t->address.c_str(), t->options.port);
      t->log.Line(0, "down: not listening");
      terminals.push_back(std::move(t));
      continue;
    }
    if (!t->listener.Open(t->address, t->options.port, error)) {
      std::fprintf(stderr, "kestrov-termsim: %s\n", error.c_str());
      return 1;
    }
    ::fcntl(t->listener.Fd(), F_SETFL, ::fcntl(t->listener.Fd(), F_GETFL) | O_NONBLOCK);
    sockaddr_in bound{};
    socklen_t length = sizeof bound;
    ::getsockname(t->listener.Fd(), reinterpret_cast<sockaddr*>(&bound), &length);
    const std::string endpoint = Endpoint(bound);
    std::printf("listening %s\n", endpoint.c_str());
    endpoints += (endpoints.empty() ? "" : "\n") + endpoint;
    t->log.Line(0, "listening " + endpoint);
    InitialState(t->options, t->state, t->log);
    terminals.push_back(std::move(t));
  }
  std::fflush(stdout);
  if (!common.readyFile.empty() && !WriteReadyFile(common.readyFile, endpoints)) {
    std::fprintf(stderr, "kestrov-termsim: cannot write %s\n", common.readyFile.c_str());
    return 1;
  }

  // Workers say that a connection ended through this pipe.
  int wake[2];
  if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
    std::fprintf(stderr, "kestrov-termsim: pipe failed: %s\n", std::strerror(errno));
    return 1;
  }
  std::vector<pollfd> polled;
  std::vector<SimulatedTerminal*> polledTerminal;
  for (;;) {
    polled.assign(1, pollfd{wake[0], POLLIN, 0});
    polledTerminal.assign(1, nullptr);
    bool anyBusy = false;
    for (auto& t : terminals) {
      anyBusy = anyBusy || t->busy;
      if (t->listener.Fd() < 0 || (t->busy && t->waitingNoted)) continue;
      polled.push_back(pollfd{t->listener.Fd(), POLLIN, 0});
      polledTerminal.push_back(t.get());
    }
    if (polled.size() == 1 && !anyBusy) {  // --once: every terminal has served
      ::close(wake[0]);
      ::close(wake[1]);
      return 0;
    }
    if (::poll(polled.data(), polled.size(), -1) < 0) {
      if (errno == EINTR) continue;
      // Workers may still run: end the process at once rather than unwinding under them.
      std::fprintf(stderr, "kestrov-termsim: poll failed: %s\n", std::strerror(errno));
      std::_Exit(1);
    }
    if (polled[0].revents != 0) {
      char drain[256];
      while (::read(wake[0], drain, sizeof drain) > 0) {
      }
      for (auto& t : terminals) {
        if (!t->busy || !t->ended.load()) continue;
        t->worker.join();
        t->busy = false;
        t->waitingNoted = false;
        t->ended = false;
      }
    }
    for (size_t i = 1; i < polled.size(); ++i) {
      if (polled[i].revents == 0) continue;
      SimulatedTerminal& t = *polledTerminal[i];
      if (t.busy) {
        // Left in the backlog: a real terminal serves one connection at a time.
        t.log.Line(t.connections, "second connection waiting while this one is served");
        t.waitingNoted = true;
        continue;
      }
      sockaddr_in peer{};
      socklen_t peerLength = sizeof peer;
      int fd = ::accept4(t.listener.Fd(), reinterpret_cast<sockaddr*>(&peer), &peerLength,
                         SOCK_CLOEXEC);
      if (fd < 0) continue;  // gone again, or a passing shortage: the next poll retries
      if (t.options.once) t.listener.Close();
      int on = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
      const int number = ++t.connections;
      t.log.Line(number, "connection from " + Endpoint(peer));
      t.busy = true;
      const int wakeFd = wake[1];
      try {
        t.worker = std::thread([&t, fd, number, wakeFd] {
          {
            Connection connection(
                fd, number,
                t.options.captureFile.empty() ? "" : CapturePath(t.options.captureFile, number));
            Session(connection, t.options, t.state, t.log).Run();
          }
          t.ended = true;
          const char byte = 1;
          [[maybe_unused]] ssize_t n = ::write(wakeFd, &byte, 1);
        });
      } catch (const std::system_error&) {
        t.log.Line(number, "no thread for the connection: closed");
        ::close(fd);
        t.busy = false;
      }
    }
  }
}

}  // namespace kestrov::termsim
