// The listening side: one connection after another, each served to its end before the next
// is accepted, as the terminal does.
#pragma once

#include "options.h"

namespace kestrov::termsim {

// Listens as `options` say, announces "listening ADDR:PORT" on standard output (and in the
// ready file), and serves connections until killed, or one connection with --once. Returns the
// process exit code: 0 after --once, 1 when listening fails.
int Serve(const Options& options);

}  // namespace kestrov::termsim
