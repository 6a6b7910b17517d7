// One terminal, one run at a time. Runs for the same terminal (started by hand, by the
// installation's web page, by a fleet run) wait for each other, so that a terminal never talks to
// two runs at once and its row is never written by two runs at once. The lock is an advisory
// lock on a file per terminal in the folder "kestrov-locks" beside the communication log; the
// system releases it when the process ends, however it ends.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/run_context.h"

namespace kestrov {

// The result code of a run that found its terminal busy for longer than it may wait (Windows
// Sockets' "operation already in progress").
inline constexpr int kTerminalBusy = 10037;

// How long a run waits for its terminal when KESTROV_TERMINAL_WAIT does not say otherwise.
inline constexpr int64_t kDefaultTerminalWaitSeconds = 600;

// Takes ctx.terminalLock for ctx.terminalName (ctx.log set). When another run holds it, the
// log gets "Terminal wird bereits bedient, warte..." and the run waits, at most
// KESTROV_TERMINAL_WAIT seconds. Returns 0 with the lock held; kTerminalBusy when the wait ran
// out (console and log "Terminal belegt --> Abbruch"); 10004 when a stop request ended the wait.
// A lock file that cannot be made or opened does not stop the run: it goes on without the lock,
// and the log says so.
int LockTerminal(RunContext& ctx);

// The folder of the lock files: "kestrov-locks" beside the log at `logPath`, with the log path's
// own separator.
std::string TerminalLockFolder(const std::string& logPath);

// The lock file's name for a terminal: the name upper-cased (host names ignore case) with ".lck".
// Letters, digits, '-' and inner dots stay; every other byte becomes "_" and two hexadecimal
// digits, as do a leading or trailing dot and the last letter of a name that Windows keeps for
// a device (CON, NUL, COM1 ...), so that distinct names never share a file and no name leaves
// the folder. A name that would grow too long becomes its first characters and a hash.
std::string TerminalLockFileName(std::string_view terminalName);

// The wait in seconds that KESTROV_TERMINAL_WAIT's `value` asks for: a decimal number of
// seconds, 0 for no wait; absent or not a number: kDefaultTerminalWaitSeconds.
int64_t TerminalWaitSeconds(const char* value);

}  // namespace kestrov
