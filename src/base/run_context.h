// The state of one run: one terminal, one operation. Created by the run driver and passed to
// every module that needs it; nothing of a run lives in globals.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "base/comm_log.h"
#include "base/command_list.h"
#include "base/result_meaning.h"
#include "platform/files.h"

namespace kestrov {

// The connection and the database session belong to the floors above; the run only owns them.
// Whoever creates one hands its release function along, so this floor needs neither type.
template <typename T>
struct ReleaseWith {
  void (*release)(T*) = nullptr;
  void operator()(T* resource) const {
    if (resource != nullptr && release != nullptr) release(resource);
  }
};

struct VXSocket;
using VXSocketPtr = std::unique_ptr<VXSocket, ReleaseWith<VXSocket>>;

struct SqlSession;
using SqlSessionPtr = std::unique_ptr<SqlSession, ReleaseWith<SqlSession>>;

namespace platform {
class HostClock;
}

// Fixed by the terminals' firmware and the installation.
inline constexpr uint16_t kTerminalPort = 5010;
inline constexpr int kTerminalTimeoutSeconds = 30;
inline constexpr int kProgressStepPercent = 5;

// What the console's closing line says of a result beyond its code's meaning, recorded where the
// run learns it. It counts only while the run's result is still `code`.
struct ResultNote {
  int32_t code = 0;
  ResultCause cause = ResultCause::kCodeOnly;
  std::string where;  // e.g. the address a connection tried, the command a login was refused at
};

// The database driver's words on a failed call: its SQL state (five characters; empty for words
// of this program's own) and its message.
struct DbDiagnostic {
  std::string state;
  std::string message;
  bool empty() const { return state.empty() && message.empty(); }
};

struct RunContext {
  // The run's hold on its terminal (base/terminal_lock.h). Declared first, so that it is let go
  // last, after the terminal connection and the database session.
  platform::HeldLock terminalLock;

  // The communication log (its paths as this system spells them).
  CommLog log;

  std::string user;
  std::string terminalName;
  std::string typText;  // the Typ argument as written
  int16_t typ = 0;
  std::string profile;
  std::string sourcePath;
  int64_t sourceSize = 0;
  std::string sourceDirectory;
  std::string sourceFileName;
  std::string sourceBaseName;
  std::string deleteTypText;
  std::string schema;
  bool verbose = false;
  // Standard error is a person's terminal: the progress bar and the closing result line go there.
  bool consoleIsTerminal = false;

  int32_t resultCode = 0;
  std::string lastReply;
  ResultNote resultNote;

  VXSocketPtr terminalSocket;
  CommandList commandList;
  int commandIndex = 0;
  std::string transferPath;
  int16_t progressPercent = 0;
  std::string activityText;
  std::string terminalTimeText;

  // The database session (absent until the login succeeded) and the terminal's tenant keys.
  SqlSessionPtr db;
  // The driver's words on a failed login (the session's own failures stay with the session).
  DbDiagnostic dbLoginDiagnostic;
  std::string tenantLiz;
  std::string tenantMnd;

  // The host clock Typ 22 sets; null for the machine's own (tests put a recording one here).
  platform::HostClock* hostClock = nullptr;

  // How long an archiver may run before it is given up (tests shorten it).
  int archiverTimeoutMs = 300000;

  // Set by an operation that ends the run at once (a presentation without its profile row or
  // package): the run driver then skips its closing steps and the process ends with resultCode.
  bool endedEarly = false;

  // The system-database value of Typ 40: `profile` after "DATA:".
  std::string registryText() const {
    return profile.size() > 5 ? profile.substr(5) : std::string();
  }
};

}  // namespace kestrov
