// The listening side: one connection after another, each served to its end before the next
// is accepted, as the terminal does.
#pragma once

#include <vector>

#include "options.h"
#include "terminal_set.h"

namespace kestrov::termsim {

// Stands for the terminals in `terminals` (one, or many with --terminals): each listens on its
// own address, announces "listening ADDR:PORT" on standard output (all of them in the ready
// file, one a line) and serves its connections one after another with its own state and store,
// side by side with the others. A connection that arrives while its terminal serves another
// waits, as it would at a real terminal, and the log says so ("second connection waiting").
// Raises the open-file limit as far as the terminals need. With --once each terminal serves one
// connection (a second one is refused) and the simulator exits with 0 when all have. `common`
// holds the simulator-wide options (log, ready file). Returns 1 when listening fails, 2 when a
// store is no folder; otherwise it serves until killed.
int Serve(const Options& common, std::vector<TerminalSetup>& terminals);

}  // namespace kestrov::termsim
