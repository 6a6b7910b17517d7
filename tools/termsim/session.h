// The terminal's side of one connection: greeting, login, the commands, the file transfers, and
// the faults the options ask for.
#pragma once

#include <ctime>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "connection.h"
#include "options.h"
#include "recorder.h"

namespace kestrov::termsim {

// What the terminal keeps from one connection to the next.
struct TerminalState {
  long long clockOffsetSeconds = 0;       // terminal clock minus host clock
  // Lower-cased names of files held outside the store: accepted without one, or held from the
  // start.
  std::set<std::string> receivedNames;
  std::vector<std::string> sysdbEntries;  // accepted UPDSYSDB data fields, in order
  std::string timeControl;                // the last accepted TIMECTRL data field
};

// Parses 14 digits "ddmmyyyyhhminss" as host local time. False when they are not digits or not
// a real date and time of day.
bool ParseTerminalTime(std::string_view digits, std::time_t& time);

// The local time `time` as "ddmmyyyyhhminss".
std::string FormatTerminalTime(std::time_t time);

class Session {
 public:
  Session(Connection& connection, const Options& options, TerminalState& state, Log& log);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Greets, then answers command lines until the peer closes, the idle time-out passes or a
  // fault option closes the connection.
  void Run();

 private:
  struct Transfer;
  struct Reply {
    std::vector<std::string> pieces;  // each sent as it stands (line ends included)
    bool endless = false;             // keep sending further pieces until the peer speaks
  };

  static Reply Line(std::string text);

  void Handle(std::string_view line);
  // Applies the fault options for the upper-cased command word `key` (with its second word
  // `second`). Returns true when a fault took the place of the normal answer.
  bool ApplyFault(const std::string& key, std::string_view second);
  Reply Execute(std::string_view word, std::string_view args);
  void Send(const Reply& reply);
  void SendPiece(std::string_view piece);

  Reply User(std::string_view args);
  Reply Pass(std::string_view args);
  Reply QueryActivity(std::string_view args);
  Reply GetTime(std::string_view args);
  Reply CheckedFrame(std::string_view word, std::string_view args);
  Reply QueryModule(std::string_view args);
  Reply DownloadBegin(std::string_view word, std::string_view args);
  Reply DownloadEnd(std::string_view args);
  void ReceiveFile();
  void AbandonTransfer(std::string_view reason);

  bool ValidTimeCredential(std::string_view text) const;
  bool Storing() const { return !options_.storeDir.empty() && !options_.discard; }
  bool IsStored(std::string_view name) const;
  bool RemoveStored(std::string_view name);
  void LogLine(std::string_view text) { log_.Line(connection_.Number(), text); }

  Connection& connection_;
  const Options& options_;
  TerminalState& state_;
  Log& log_;

  std::optional<std::string> pendingUser_;
  bool loggedIn_ = false;
  bool closing_ = false;
  std::unique_ptr<Transfer> transfer_;
  bool startTransfer_ = false;
};

}  // namespace kestrov::termsim
