// Ending a run early on the operator's request: SIGTERM, SIGINT and SIGHUP on POSIX; the console
// control events Ctrl-C, Ctrl-Break and closing the console window on Windows. A request does
// not end the process: it wakes every wait of the socket layer, which then fails with
// kNetInterrupted, so that the run goes through its ordinary ending (status, end mark, commit,
// log, result file) at the next safe point.
#pragma once

#include <cstdint>

namespace kestrov::platform {

// The error number an interrupted wait reports (Windows Sockets' WSAEINTR).
inline constexpr int kNetInterrupted = 10004;

// Installs the handlers, once per process. On POSIX, SIGINT and SIGHUP that the process was
// started with ignored (nohup) stay ignored. Returns 0, or the system's error number.
int InstallInterruptHandlers();

// True once a request has arrived (or RequestInterrupt was called).
bool InterruptRequested();

// What the handlers do: remember the request and wake every wait of the socket layer, present
// and future. Safe to call from a signal handler.
void RequestInterrupt();

// Forgets a request, so that later waits block again (for tests).
void ClearInterrupt();

// For the socket layer's waits: a descriptor (POSIX: a pipe's read end, readable once a request
// has arrived) or handle (Windows: a manual-reset event, signalled then). Never fails silently:
// -1 when it could not be created, and the waits then only see requests that came before them.
std::intptr_t InterruptWakeHandle();

// The run has ended: a handler that holds the process open until then (Windows' close event,
// after which the system ends the process) may let it go.
void InterruptHandlingDone();

}  // namespace kestrov::platform
