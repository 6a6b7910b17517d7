// The connection to the terminal's port, as every operation opens it.
#pragma once

#include "base/run_context.h"

namespace kestrov {

// Opens ctx.terminalSocket to the terminal (ctx.terminalName, port 5010, the terminal's
// time-out). Returns 0 when connected. Otherwise returns the socket error after the failure has
// been shown and logged ("Socket-Error : %d"); what the terminal's row shows of it is the
// caller's business.
int ConnectTerminal(RunContext& ctx);

}  // namespace kestrov
