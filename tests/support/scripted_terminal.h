// ScriptedTerminal: an in-process terminal on loopback for transcript tests.
//
// A test states what the terminal does, in order, runs the code under test against it, and
// then asserts the exact bytes the terminal received. The terminal listens at construction
// (127.0.0.1 and an ephemeral port unless told otherwise), accepts one connection per script,
// and runs each script on its own thread:
//
//   ScriptedTerminal terminal(Script()
//                                 .Send("200 Bereit\r\n")
//                                 .ReadLine()                // "USER Supervisor\r\n"
//                                 .Send("331 Passwort?\r\n")
//                                 .ReadLine()
//                                 .Send("530 falsch\r\n"));
//   ... connect a VXSocket to terminal.address() / terminal.port(), run the dialogue ...
//   EXPECT_EQ(terminal.Received(), "USER Supervisor\r\nPASS geheim\r\n");
//   EXPECT_TRUE(terminal.Completed());
//
// Reads only pace the script (ReadLine waits for a CR LF, ReadBytes for a count); what is
// received is recorded either way. After its last step the terminal stays silent and keeps
// recording until the client closes the connection or the test finishes it. Close ends the
// terminal's direction (the client reads the end of the stream) and keeps recording what the
// client still sends; Reset drops the connection hard (the client's next send fails).
// Several scripts serve several connections in turn (a connection per download, say):
// connection i runs script i once connection i-1 has been closed by either side.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace kestrov::test {

using Millis = std::chrono::milliseconds;

struct TerminalStep {
  enum class Kind { kSend, kReadLine, kReadBytes, kPause, kClose, kReset };
  Kind kind;
  std::string bytes;  // kSend
  size_t count = 0;   // kReadBytes
  Millis delay{0};    // kPause
};

// The steps of one connection, built by chaining.
class Script {
 public:
  Script& Send(std::string bytes);
  // Each piece as its own send, with `gap` between them (so the client receives them apart).
  Script& SendPieces(const std::vector<std::string>& pieces, Millis gap);
  Script& ReadLine();               // up to and including the next CR LF
  Script& ReadBytes(size_t count);  // exactly `count` raw bytes
  Script& Pause(Millis delay);
  Script& Close();  // end of stream to the client; the script ends here
  Script& Reset();  // close with a reset (linger 0); the script ends here
  // ReadLine, then Send: the usual "command in, reply out".
  Script& Answer(std::string reply) { return ReadLine().Send(std::move(reply)); }

  const std::vector<TerminalStep>& steps() const { return steps_; }

 private:
  std::vector<TerminalStep> steps_;
};

struct TerminalOptions {
  std::string address = "127.0.0.1";  // any 127.x.y.z
  uint16_t port = 0;                  // 0: ephemeral
  int backlog = 4;
  bool accept = true;          // false: listen only, never accept, run no script (a busy terminal)
  int receiveBufferBytes = 0;  // > 0: SO_RCVBUF of the accepted sockets (slow readers)
  size_t recordLimit = SIZE_MAX;  // bytes kept per connection; the rest is only counted
};

class ScriptedTerminal {
 public:
  explicit ScriptedTerminal(Script script, TerminalOptions options = {});
  explicit ScriptedTerminal(std::vector<Script> scripts, TerminalOptions options = {});
  ~ScriptedTerminal();  // stops at once
  ScriptedTerminal(const ScriptedTerminal&) = delete;
  ScriptedTerminal& operator=(const ScriptedTerminal&) = delete;

  const std::string& address() const { return options_.address; }
  uint16_t port() const { return port_; }
  // False when the listening socket could not be set up (the test should fail).
  bool listening() const { return listener_ != kNone; }

  // True once every script has run to its end; waits at most `timeout` for that.
  bool WaitForScripts(Millis timeout = Millis(5000));

  // Waits at most `timeout` for the scripts, takes in what has already arrived, and stops the
  // terminal (closing its connections and the listener). Safe to call more than once.
  void Finish(Millis timeout = Millis(5000));
  // Finish, then the bytes connection `connection` received (empty if it never came).
  const std::string& Received(size_t connection = 0);
  // Finish, then the number of bytes connection `connection` received (also beyond the limit).
  uint64_t ReceivedCount(size_t connection = 0);
  // Finish, then whether every script ran to its end.
  bool Completed();

 private:
  struct Connection {
    std::string received;
    uint64_t count = 0;
  };
  using Fd = std::intptr_t;  // a socket descriptor of this platform
  static constexpr Fd kNone = -1;
  class Link;

  void Run();

  TerminalOptions options_;
  std::vector<Script> scripts_;
  std::vector<Connection> connections_;  // one per script, written only by the thread
  Fd listener_ = kNone;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<bool> scriptsOver_{false};  // the last script has ended, one way or another
  std::atomic<int> scriptsCompleted_{0};  // scripts that ran to their end
  std::thread thread_;
  bool finished_ = false;
};

}  // namespace kestrov::test
