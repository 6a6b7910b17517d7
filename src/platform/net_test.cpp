// The socket seam itself, against a scripted terminal on loopback: the same numbers from the
// Winsock and the POSIX code (the Windows build runs these under Wine).
#include "platform/net.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "scripted_terminal.h"

namespace kestrov::platform {
namespace {

using test::Millis;
using test::Script;
using test::ScriptedTerminal;
using Clock = std::chrono::steady_clock;

// An open, non-blocking socket whose connect to address:port has been started; closed at the end.
class Connecting {
 public:
  Connecting(const std::string& address, uint16_t port) {
    EXPECT_EQ(NetStartup(), 0);
    EXPECT_EQ(OpenTcpSocket(&fd_), 0);
    EXPECT_EQ(SetNonBlocking(fd_), 0);
    started_ = StartConnect(fd_, ParseIPv4Address(address), port);
  }
  ~Connecting() {
    if (fd_ != kNoSocket) CloseSocket(fd_);
  }
  Connecting(const Connecting&) = delete;
  Connecting& operator=(const Connecting&) = delete;
  SocketFd fd() const { return fd_; }
  // The connect's outcome: at once, or after waiting at most `timeoutMs`.
  int Result(int64_t timeoutMs = 5000) const {
    return started_ == kNetWouldBlock ? WaitConnected(fd_, timeoutMs) : started_;
  }

 private:
  SocketFd fd_ = kNoSocket;
  int started_ = -2;
};

double MillisSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

TEST(Net, RefusedConnectIs10061) {
  uint16_t port = 0;
  {
    ScriptedTerminal gone(std::vector<Script>{});  // a port nothing listens on any more
    port = gone.port();
  }
  Connecting connecting("127.0.0.1", port);
  EXPECT_EQ(connecting.Result(), 10061);
}

TEST(Net, SilentTerminalRunsOutOfTime) {
  ScriptedTerminal terminal(Script().ReadLine());  // reads, never answers
  ASSERT_TRUE(terminal.listening());
  Connecting connecting(terminal.address(), terminal.port());
  ASSERT_EQ(connecting.Result(), 0);
  size_t sent = 0;
  ASSERT_EQ(Send(connecting.fd(), "QRYACTIVE\r\n", 11, &sent), 0);
  EXPECT_EQ(sent, 11u);
  auto start = Clock::now();
  EXPECT_EQ(WaitReadable(connecting.fd(), 300), kNetTimedOut);
  EXPECT_GE(MillisSince(start), 250.0);
  EXPECT_LT(MillisSince(start), 3000.0);
  char buffer[16];
  size_t received = 0;
  EXPECT_EQ(Receive(connecting.fd(), buffer, sizeof buffer, &received), kNetWouldBlock);
  EXPECT_EQ(WaitReadable(connecting.fd(), 0), kNetTimedOut);  // no wait at all
  EXPECT_EQ(terminal.Received(), "QRYACTIVE\r\n");
}

TEST(Net, ReplyThenEndOfStream) {
  ScriptedTerminal terminal(Script().Answer("200 bereit\r\n").Close());
  Connecting connecting(terminal.address(), terminal.port());
  ASSERT_EQ(connecting.Result(), 0);
  EXPECT_EQ(WaitWritable(connecting.fd(), 1000), 0);
  size_t sent = 0;
  ASSERT_EQ(Send(connecting.fd(), "USER x\r\n", 8, &sent), 0);
  // The short command goes out at once; the reply is there well before the time-out.
  ASSERT_EQ(WaitReadable(connecting.fd(), 5000), 0);
  std::string reply;
  char buffer[64];
  size_t received = 1;
  while (received != 0) {
    ASSERT_EQ(WaitReadable(connecting.fd(), 5000), 0);
    ASSERT_EQ(Receive(connecting.fd(), buffer, sizeof buffer, &received), 0);
    reply.append(buffer, received);
  }
  EXPECT_EQ(reply, "200 bereit\r\n");  // and then 0 bytes: the terminal closed its direction
  EXPECT_TRUE(terminal.Completed());
}

}  // namespace
}  // namespace kestrov::platform
