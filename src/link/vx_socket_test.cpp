#include "link/vx_socket.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "link/link_test_support.h"
#include "platform/interrupt.h"
#include "scripted_terminal.h"

namespace kestrov {
namespace {

using test::ConnectTo;
using test::Millis;
using test::Script;
using test::ScriptedTerminal;
using test::SecondsSince;
using test::TerminalOptions;
using Clock = std::chrono::steady_clock;

uint32_t IPv4(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
  const uint8_t bytes[4] = {a, b, c, d};  // network byte order is the order of the bytes
  uint32_t address = 0;
  std::memcpy(&address, bytes, sizeof address);
  return address;
}

VXSocketPtr NewHandle() {
  int error = -1;
  VXSocketPtr handle = OwnSocket(SocketCreate(&error));
  EXPECT_EQ(error, 0);
  return handle;
}

// A port on loopback that nothing listens on (any more).
uint16_t ClosedPort() {
  ScriptedTerminal gone(std::vector<Script>{});
  return gone.port();
}

TEST(VXSocketTest, CreatedHandleIsZeroedWithSignature) {
  VXSocketPtr handle = NewHandle();
  ASSERT_TRUE(handle);
  EXPECT_STREQ(handle->signature, "VXSocket");
  EXPECT_EQ(handle->socket, platform::kNoSocket);
  EXPECT_EQ(handle->lastError, 0);
  EXPECT_EQ(handle->address, 0u);
  EXPECT_EQ(handle->port, 0);
  EXPECT_EQ(handle->timeoutSeconds, 0);
}

TEST(VXSocketTest, InvalidHandleFailsEveryOperationAndIsLeftAlone) {
  VXSocket forged;
  forged.signature[0] = 'v';
  forged.lastError = 4711;
  for (VXSocket* handle : {static_cast<VXSocket*>(nullptr), &forged}) {
    SCOPED_TRACE(handle == nullptr ? "null" : "no signature");
    char buffer[8] = {};
    EXPECT_EQ(SocketSetAddress(handle, "127.0.0.1"), 10022);
    EXPECT_EQ(SocketResolveHost(handle, "localhost"), 10022);
    EXPECT_EQ(SocketSetPort(handle, 5010), 10022);
    EXPECT_EQ(SocketSetTimeout(handle, 30), 10022);
    EXPECT_EQ(SocketConnect(handle), 10022);
    EXPECT_EQ(SocketReceive(handle, buffer, sizeof buffer, 3), -1);
    EXPECT_EQ(SocketSend(handle, "x", 1, true), -1);
    EXPECT_EQ(SocketClose(handle), 10022);
    EXPECT_EQ(SocketLastError(handle), 10022);
    EXPECT_EQ(SocketDestroy(handle), 10022);
  }
  EXPECT_EQ(forged.lastError, 4711);
  EXPECT_EQ(forged.address, 0u);
  EXPECT_EQ(forged.port, 0);
  EXPECT_EQ(forged.timeoutSeconds, 0);
  EXPECT_EQ(forged.socket, platform::kNoSocket);
  OwnSocket(nullptr).reset();  // tolerated
}

TEST(VXSocketTest, SetAddressTakesWhatInetAddrTakes) {
  struct Case {
    std::string text;
    int result;
    uint32_t address;
    const char* target;
  };
  const Case cases[] = {
      {"127.0.0.1", 0, IPv4(127, 0, 0, 1), "Adresse 127.0.0.1 Port 5010"},
      // 15 characters, octal parts
      {"127.000.000.001", 0, IPv4(127, 0, 0, 1), "Adresse 127.0.0.1 Port 5010"},
      {"10.1", 0, IPv4(10, 0, 0, 1), "Adresse 10.0.0.1 Port 5010"},  // the short form
      {"127.000.000.0001", 10022, 0, ""},                            // 16 characters
      {"0.0.0.0", 10022, 0, ""},
      {"255.255.255.255", 10022, 0, ""},  // indistinguishable from inet_addr's failure
      {"terminal7", 10022, 0, ""},
      {"", 10022, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    VXSocketPtr handle = NewHandle();
    EXPECT_EQ(SocketSetAddress(handle.get(), c.text), c.result);
    EXPECT_EQ(handle->address, c.address);
    EXPECT_EQ(SocketLastError(handle.get()), c.result);
    EXPECT_EQ(handle->dottedAddress, c.result == 0 ? c.text : "");
    // What a person reads of where a connect goes: the address in its usual order (the short
    // form spelled out), or nothing without one.
    SocketSetPort(handle.get(), 5010);
    EXPECT_EQ(SocketTargetText(handle.get()), c.target);
  }
  EXPECT_EQ(SocketTargetText(nullptr), "");
}

TEST(VXSocketTest, ResolveHost) {
  VXSocketPtr handle = NewHandle();
  EXPECT_EQ(SocketResolveHost(handle.get(), "localhost"), 0);
  EXPECT_EQ(handle->address, IPv4(127, 0, 0, 1));
  EXPECT_EQ(handle->hostName, "localhost");
  EXPECT_EQ(SocketResolveHost(handle.get(), "127.0.0.9"), 0);
  EXPECT_EQ(handle->address, IPv4(127, 0, 0, 9));

  EXPECT_EQ(SocketResolveHost(handle.get(), std::string(256, 'a')), 10022);
  EXPECT_EQ(SocketLastError(handle.get()), 10022);
  EXPECT_EQ(handle->hostName, "127.0.0.9");

  // Without a name server the resolver may only say "try again".
  int rc = SocketResolveHost(handle.get(), "kestrov-no-such-terminal.invalid");
  EXPECT_TRUE(rc == 11001 || rc == 11002) << rc;
  EXPECT_EQ(SocketLastError(handle.get()), rc);
  EXPECT_EQ(handle->address, IPv4(127, 0, 0, 9));
}

TEST(VXSocketTest, ConnectLeavesInProgressInLastError) {
  ScriptedTerminal terminal(Script().Send("200 bereit\r\n"));
  VXSocketPtr handle = ConnectTo(terminal, 5);
  ASSERT_TRUE(handle);
  EXPECT_EQ(SocketLastError(handle.get()), 10035);
  EXPECT_NE(handle->socket, platform::kNoSocket);
}

TEST(VXSocketTest, ConnectFailures) {
  {
    SCOPED_TRACE("no address");
    VXSocketPtr handle = NewHandle();
    SocketSetPort(handle.get(), 5010);
    EXPECT_EQ(SocketConnect(handle.get()), 10049);
    EXPECT_EQ(SocketLastError(handle.get()), 10049);
    EXPECT_EQ(handle->socket, platform::kNoSocket);
  }
  {
    SCOPED_TRACE("refused");
    VXSocketPtr handle = NewHandle();
    SocketSetAddress(handle.get(), "127.0.0.1");
    SocketSetPort(handle.get(), ClosedPort());
    SocketSetTimeout(handle.get(), 5);
    EXPECT_EQ(SocketConnect(handle.get()), 10061);
    EXPECT_EQ(SocketLastError(handle.get()), 10061);
    EXPECT_EQ(handle->socket, platform::kNoSocket);
    char buffer[8];
    EXPECT_EQ(SocketReceive(handle.get(), buffer, sizeof buffer, 3), -1);
    EXPECT_EQ(SocketLastError(handle.get()), 10022);
  }
}

TEST(VXSocketTest, ConnectTimesOutWhenTheTerminalTakesNoMoreConnections) {
  // A listener that never accepts, with a backlog of 0: the first connection fills the queue,
  // the system drops the SYNs of the next one, and its connect can only run out of time.
  TerminalOptions busy;
  busy.accept = false;
  busy.backlog = 0;
  ScriptedTerminal terminal(std::vector<Script>{}, busy);
  VXSocketPtr first = NewHandle();
  SocketSetAddress(first.get(), terminal.address());
  SocketSetPort(first.get(), terminal.port());
  SocketSetTimeout(first.get(), 1);
  if (SocketConnect(first.get()) != 0) GTEST_SKIP() << "the queue did not take one connection";

  VXSocketPtr second = NewHandle();
  SocketSetAddress(second.get(), terminal.address());
  SocketSetPort(second.get(), terminal.port());
  SocketSetTimeout(second.get(), 1);
  auto start = Clock::now();
  int rc = SocketConnect(second.get());
  if (rc == 0) GTEST_SKIP() << "this system accepts beyond a full backlog";
  EXPECT_EQ(rc, 10053);
  EXPECT_EQ(SocketLastError(second.get()), 10053);
  EXPECT_EQ(second->socket, platform::kNoSocket);
  EXPECT_GE(SecondsSince(start), 0.9);
  EXPECT_LT(SecondsSince(start), 3.0);
}

TEST(VXSocketTest, ReceiveReturnsOnceTheMinimumIsThere) {
  ScriptedTerminal terminal(Script()
                                .Send("2")
                                .Pause(Millis(200))
                                .Send("00 bereit\r\n")
                                .Pause(Millis(1500))
                                .Send("rest\r\n"));
  VXSocketPtr handle = ConnectTo(terminal, 5);
  ASSERT_TRUE(handle);
  char buffer[2000] = {};
  // The code arrives in two pieces: the first one alone is not enough.
  EXPECT_EQ(SocketReceive(handle.get(), buffer, 1999, 3), 12);
  EXPECT_EQ(std::string(buffer, 12), "200 bereit\r\n");
  // Capacity below the minimum: the capacity is the minimum.
  auto start = Clock::now();
  EXPECT_EQ(SocketReceive(handle.get(), buffer, 2, 3), 2);
  EXPECT_EQ(std::string(buffer, 2), "re");
  EXPECT_LT(SecondsSince(start), 3.0);
  EXPECT_EQ(SocketLastError(handle.get()), 10035);
}

TEST(VXSocketTest, ReceiveDeadline) {
  struct Case {
    const char* name;
    Script script;
    long result;
  };
  const Case cases[] = {
      {"silent terminal", Script(), 0},
      // Fewer bytes than the minimum before the deadline are not reported.
      {"one byte only", Script().Send("2"), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedTerminal terminal(c.script);
    VXSocketPtr handle = ConnectTo(terminal, 2);
    ASSERT_TRUE(handle);
    char buffer[2000] = {};
    auto start = Clock::now();
    EXPECT_EQ(SocketReceive(handle.get(), buffer, 1999, 3), c.result);
    // Whole calendar seconds: between one and two seconds for a time-out of two.
    EXPECT_GE(SecondsSince(start), 0.9);
    EXPECT_LT(SecondsSince(start), 3.0);
    EXPECT_EQ(SocketLastError(handle.get()), 10035);  // untouched by the time-out
    EXPECT_NE(handle->socket, platform::kNoSocket);
  }
}

TEST(VXSocketTest, ReceiveFromAClosedConnectionEndsAtOnce) {
  struct Case {
    const char* name;
    Script script;
    long result;
  };
  const Case cases[] = {
      {"closed without a word", Script().Close(), 0},
      {"closed after one byte", Script().Send("2").Close(), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedTerminal terminal(c.script);
    VXSocketPtr handle = ConnectTo(terminal, 5);
    ASSERT_TRUE(handle);
    ASSERT_TRUE(terminal.WaitForScripts());
    char buffer[2000] = {};
    auto start = Clock::now();
    EXPECT_EQ(SocketReceive(handle.get(), buffer, 1999, 3), c.result);
    EXPECT_LT(SecondsSince(start), 1.0);
    EXPECT_EQ(SocketLastError(handle.get()), 10035);
  }
}

TEST(VXSocketTest, ReceiveAndSendWithoutSocket) {
  ScriptedTerminal terminal{Script()};
  VXSocketPtr handle = ConnectTo(terminal, 5);
  ASSERT_TRUE(handle);
  EXPECT_EQ(SocketClose(handle.get()), 0);
  EXPECT_EQ(SocketClose(handle.get()), 0);  // nothing left to close
  char buffer[8];
  EXPECT_EQ(SocketReceive(handle.get(), buffer, sizeof buffer, 3), -1);
  EXPECT_EQ(SocketLastError(handle.get()), 10022);
  handle->lastError = 0;
  EXPECT_EQ(SocketSend(handle.get(), "USER x\r\n", 8, true), -1);
  EXPECT_EQ(SocketLastError(handle.get()), 10022);
}

std::string Pattern(size_t length) {
  std::string bytes(length, '\0');
  for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<char>((i * 131 + i / 4099) & 0xFF);
  return bytes;
}

TEST(VXSocketTest, SendDeliversEverythingToASlowReader) {
  // Far more than the socket buffers hold: the system takes the buffer in parts, and every
  // part must go out, in order.
  const std::string data = Pattern(8 << 20);
  TerminalOptions slow;
  slow.receiveBufferBytes = 64 * 1024;
  ScriptedTerminal terminal(Script().Pause(Millis(300)).ReadBytes(data.size()), slow);
  VXSocketPtr handle = ConnectTo(terminal, 5);
  ASSERT_TRUE(handle);
  EXPECT_EQ(SocketSend(handle.get(), data.data(), data.size(), true),
            static_cast<long>(data.size()));
  ASSERT_TRUE(terminal.WaitForScripts(Millis(10000)));
  handle.reset();
  EXPECT_TRUE(terminal.Received() == data) << "received " << terminal.ReceivedCount() << " bytes";
}

TEST(VXSocketTest, SendWaitRunsOutWhenTheTerminalNeverReads) {
  TerminalOptions stuck;
  stuck.accept = false;  // the connection sits in the queue; nobody reads it
  stuck.receiveBufferBytes = 64 * 1024;
  ScriptedTerminal terminal(std::vector<Script>{}, stuck);
  VXSocketPtr handle = ConnectTo(terminal, 1);
  ASSERT_TRUE(handle);
  const std::string data = Pattern(16 << 20);
  auto start = Clock::now();
  EXPECT_EQ(SocketSend(handle.get(), data.data(), data.size(), true), 0);
  EXPECT_LT(SecondsSince(start), 5.0);
  EXPECT_EQ(SocketLastError(handle.get()), 10053);
  EXPECT_EQ(handle->socket, platform::kNoSocket);
}

TEST(VXSocketTest, SendToAPeerThatHasGoneFailsWithoutKillingTheProcess) {
  struct Case {
    const char* name;
    Script script;
  };
  const Case cases[] = {
      {"reset", Script().Pause(Millis(100)).Reset()},
      {"closed", Script()},  // closed by Finish below, in order
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedTerminal terminal(c.script);
    VXSocketPtr handle = ConnectTo(terminal, 2);
    ASSERT_TRUE(handle);
    terminal.Finish();
    long rc = 0;
    // The first send after an orderly close may still be taken; the reset it provokes fails
    // the next one.
    for (int attempt = 0; attempt < 50 && rc != -1; ++attempt) {
      rc = SocketSend(handle.get(), "USER Supervisor\r\n", 17, true);
      if (rc != -1) std::this_thread::sleep_for(Millis(20));
    }
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(SocketLastError(handle.get()), 10054);
    EXPECT_EQ(handle->socket, platform::kNoSocket);
  }
}

// A termination request (what the signal handlers do) ends every wait of the handle at once,
// long before its time-out, and fails the call with 10004; a request that came before the call
// fails it without waiting.
TEST(VXSocketTest, TerminationRequestEndsTheWaitsAtOnce) {
  const std::string data = Pattern(16 << 20);
  struct Case {
    const char* name;
    bool reads;          // the terminal reads (and says nothing); otherwise it never accepts
    bool receive;        // SocketReceive; otherwise SocketSend with wait
    int requestAfterMs;  // -1: the request is there before the call
  };
  const Case cases[] = {
      {"receive from a silent terminal", true, true, 200},
      {"send to a terminal that never reads", false, false, 200},
      {"receive after the request", true, true, -1},
      {"send after the request", true, false, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TerminalOptions options;
    options.accept = c.reads;
    options.receiveBufferBytes = 64 * 1024;
    ScriptedTerminal terminal(c.reads ? std::vector<Script>{Script()} : std::vector<Script>{},
                              options);
    VXSocketPtr handle = ConnectTo(terminal, 30);
    ASSERT_TRUE(handle);
    if (c.requestAfterMs < 0) platform::RequestInterrupt();
    std::thread requester([&c] {
      if (c.requestAfterMs < 0) return;
      std::this_thread::sleep_for(Millis(c.requestAfterMs));
      platform::RequestInterrupt();
    });
    auto start = Clock::now();
    char buffer[16];
    long rc = c.receive ? SocketReceive(handle.get(), buffer, sizeof buffer, 3)
                        : SocketSend(handle.get(), data.data(), data.size(), true);
    double waited = SecondsSince(start);
    requester.join();
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(SocketLastError(handle.get()), 10004);
    EXPECT_EQ(handle->socket, platform::kNoSocket);
    EXPECT_LT(waited, c.requestAfterMs / 1000.0 + 0.5);
    platform::ClearInterrupt();
    if (c.reads && c.requestAfterMs >= 0) {
      // Once the request is forgotten, waits wait again.
      VXSocketPtr again = ConnectTo(terminal, 1);
      ASSERT_TRUE(again);
      EXPECT_EQ(SocketReceive(again.get(), buffer, sizeof buffer, 3), 0);
    }
  }
}

}  // namespace
}  // namespace kestrov
