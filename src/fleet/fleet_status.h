// kestrov-fleet status: the terminal table's rows with what they mean now (idle, busy, stale),
// and the clearing of stale rows that a run killed or a host that died left marked busy.
#pragma once

#include <string>

#include "db/kestrov_sql.h"

namespace kestrov::fleet {

// What a row of the terminal table means now.
enum class RowState { kIdle, kBusy, kStale };

// "idle", "busy", "stale".
const char* StateName(RowState state);

// One line of the status for a person: name, state, Typ, status ("-" for none), user, time of
// the last change, in columns; or, with `json`, one JSON object with the keys terminal, state,
// typ, status (numbers, null for none), user and since. Each with a line feed.
std::string StatusLine(const ::kestrov::TerminalState& row, RowState state, bool json);

// kestrov-fleet status [--json] [--clear-stale] [SCHEMA], its arguments after "status".
// Reads the terminal table with the installation's login (the working folder as a run takes it;
// SCHEMA as a run reads its Schema argument, default *NONE) and prints one line per terminal.
// A row marked active (TrmDac 1) is busy while a run holds the terminal's lock (the lock file
// beside the log; on PostgreSQL and Oracle also the database's lock, so that a run on another
// host counts), stale otherwise. --clear-stale ends every stale row as a stopped run would
// (status 10004, TrmDac 0, its time), holding the terminal's locks for the write, and says how
// many it cleared. Returns the exit status: 0; 2 when the table cannot be read (the message
// names the database's code and words) or for a usage error.
int RunStatusCommand(int argc, const char* const* argv);

}  // namespace kestrov::fleet
