// The terminal's lock in the installation's database: runs on hosts that share the database (the
// web application's host, the workers of a fleet) take turns on a terminal, as the lock file
// beside the log makes the runs of one host take turns.
#pragma once

#include "base/run_context.h"

namespace kestrov {

// Takes the database's lock on ctx.terminalName for the run's session (after the login, before
// the start mark). When another session holds it, the log gets "Terminal wird bereits bedient,
// warte..." and the run tries again every 100 ms, at most KESTROV_TERMINAL_WAIT seconds.
// Returns 0 with the lock held, or when the database has no such lock (SQLite) or the login may
// not use it (one log line; the run goes on with the lock file alone); kTerminalBusy (console
// and log "Terminal belegt --> Abbruch") when the wait ran out; 10004 when a stop request ended
// it. Neither the row nor the terminal is touched.
int LockTerminalInDatabase(RunContext& ctx);

}  // namespace kestrov
