#include "fleet/fleet_status.h"

#include <CLI/CLI.hpp>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "base/comm_log.h"
#include "base/run_arguments.h"
#include "base/run_context.h"
#include "base/terminal_lock.h"
#include "base/text.h"
#include "base/timestamp.h"
#include "config/db_connect.h"
#include "db/sql_hlp.h"
#include "platform/files.h"
#include "platform/interrupt.h"

namespace kestrov::fleet {

namespace {

constexpr int kStatusFailed = 2;

// A number from the table, or null for NULL (and anything that is no number).
nlohmann::ordered_json NumberOrNull(const std::string& text) {
  if (text.empty() || text.find_first_not_of("-0123456789") != std::string::npos)
    return nullptr;
  return AtoiValue(text);
}

// The terminal's locks, held while this lives: the lock file beside the log and, where the
// database has one, the database's lock for this session.
class TerminalLocks {
 public:
  TerminalLocks(RunContext& ctx, const std::string& logPath, const std::string& terminal)
      : ctx_(ctx), terminal_(terminal) {
    platform::LockHandle lock = platform::kNoLock;
    const platform::LockWaitEnd end = platform::LockFileExclusiveUnlessStopped(
        TerminalLockPath(logPath, terminal), 0, &lock);
    // Without a lock file (no folder beside the log) runs go on without one: nothing to ask.
    if (end == platform::LockWaitEnd::kTimedOut) return;
    file_ = platform::HeldLock(lock);
    bool held = false;
    const int code = SQL_Lock_Terminal(ctx, terminal, &held);
    // A database whose lock this login may not use leaves the lock file to decide.
    if (code == 0 && !held) return;
    databaseHeld_ = held;
    free_ = true;
  }
  ~TerminalLocks() {
    if (databaseHeld_) SQL_Unlock_Terminal(ctx_, terminal_);
  }
  TerminalLocks(const TerminalLocks&) = delete;
  TerminalLocks& operator=(const TerminalLocks&) = delete;

  // No run holds the terminal: this holds every lock a run would take.
  bool free() const { return free_; }

 private:
  RunContext& ctx_;
  std::string terminal_;
  platform::HeldLock file_;
  bool databaseHeld_ = false;
  bool free_ = false;
};

int Failed(const RunContext& ctx, int code) {
  std::string words = DbDiagnosticText(SQL_LastDiagnostic(ctx));
  words.erase(words.find_last_not_of(" \t\r\n") + 1);
  std::string message = Format("kestrov-fleet: the terminal table could not be read: %d", code);
  if (!words.empty()) message += " " + LogSafe(words);
  std::fprintf(stderr, "%s\n", message.c_str());
  return kStatusFailed;
}

}  // namespace

const char* StateName(RowState state) {
  switch (state) {
    case RowState::kIdle:
      return "idle";
    case RowState::kBusy:
      return "busy";
    case RowState::kStale:
      break;
  }
  return "stale";
}

std::string StatusLine(const ::kestrov::TerminalState& row, RowState state, bool json) {
  if (json) {
    nlohmann::ordered_json line;
    line["terminal"] = row.name;
    line["state"] = StateName(state);
    line["typ"] = NumberOrNull(row.typ);
    line["status"] = NumberOrNull(row.status);
    line["user"] = row.user;
    line["since"] = row.since;
    return line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
  }
  auto shown = [](const std::string& text) { return text.empty() ? std::string("-") : LogSafe(text); };
  return Format("%-24s %-5s %5s %6s %-16s %s\n", shown(row.name).c_str(), StateName(state),
                shown(row.typ).c_str(), shown(row.status).c_str(), shown(row.user).c_str(),
                shown(row.since).c_str());
}

int RunStatusCommand(int argc, const char* const* argv) {
  bool json = false;
  bool clearStale = false;
  std::string schema = "*NONE";
  CLI::App app("Shows every terminal of the installation's terminal table: idle, busy (a run holds\n"
               "it) or stale (marked busy, but no run holds it).",
               "kestrov-fleet status");
  app.allow_windows_style_options(false);
  app.add_flag("--json", json, "one JSON object per terminal and line");
  app.add_flag("--clear-stale", clearStale,
               "end every stale row as a stopped run would (status 10004, not active)");
  app.add_option("SCHEMA", schema, "the database schema, as a run takes it (default *NONE)");
  app.footer("Exit status: 0; 2 when the terminal table cannot be read or for a usage error.");
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    std::fputs(app.help().c_str(), stdout);
    return 0;
  } catch (const CLI::ParseError& error) {
    std::fprintf(stderr, "kestrov-fleet status: %s\n", error.what());
    return kStatusFailed;
  }

  RunContext ctx;
  ctx.schema = SchemaOfArgument(schema);
  if (int code = DbConnect(ctx)) return Failed(ctx, code);
  // The lock files lie beside the installation's log, as the runs find them; this command
  // writes no line of that log.
  const std::string logPath = platform::NativePath(kCommLogPath);

  std::vector<::kestrov::TerminalState> rows;
  if (int code = SQL_Select_TerminalStates(ctx, rows)) return Failed(ctx, code);
  std::size_t cleared = 0;
  for (const ::kestrov::TerminalState& row : rows) {
    RowState state = RowState::kIdle;
    if (row.active == "1") {
      TerminalLocks locks(ctx, logPath, row.name);
      state = locks.free() ? RowState::kStale : RowState::kBusy;
      // Written while this holds the locks a starting run would take first, so a run that
      // starts now waits for the write and then marks the row anew.
      if (state == RowState::kStale && clearStale &&
          SQL_Update_TrmStale(ctx, row.name, RowTimestamp(), platform::kNetInterrupted) == 0)
        ++cleared;
    }
    const std::string line = StatusLine(row, state, json);
    std::fwrite(line.data(), 1, line.size(), stdout);
  }
  if (clearStale) {
    std::fprintf(json ? stderr : stdout, "kestrov-fleet: %zu stale rows cleared\n", cleared);
  }
  std::fflush(stdout);
  return 0;
}

}  // namespace kestrov::fleet
