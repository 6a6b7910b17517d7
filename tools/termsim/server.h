// The listening side: one connection after another, each served to its end before the next
// is accepted, as the terminal does.
#pragma once

#include <vector>

#include "options.h"
#include "terminal_set.h"

namespace kestrov::termsim {

// Listens as `options` say, announces "listening ADDR:PORT" on standard output (and in the
// ready file), and serves connections until killed, or one connection with --once. Returns the
// process exit code: 0 after --once, 1 when listening fails.
int Serve(const Options& options);

// Stands for many terminals at once (--terminals): each listens on its own address, serves its
// connections one after another with its own state and store, side by side with the others. A
// connection that arrives while its terminal serves another waits, as it would at a real
// terminal, and the log says so ("second connection waiting"). Raises the open-file limit as
// far as the terminals need. With --once each terminal serves one connection and the simulator
// exits with 0 when all have. `common` holds the simulator-wide options (log, ready file).
int ServeMany(const Options& common, std::vector<TerminalSetup>& terminals);

}  // namespace kestrov::termsim
