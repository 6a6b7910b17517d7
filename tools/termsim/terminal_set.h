// Many terminals in one simulator: --terminals N --first-address A stands for N terminals on N
// consecutive loopback addresses, and the options after --on-terminals SELECTION apply only to
// the terminals the selection names.
#pragma once

#include <string>
#include <vector>

#include "options.h"

namespace kestrov::termsim {

// One simulated terminal: its number (1 for the first address), its address and its options
// (the common ones, then those of every --on-terminals group that names it).
struct TerminalSetup {
  int number = 1;
  std::string address;
  Options options;
};

// Reads argv, --on-terminals groups included. `common` gets the options before the first group
// (with --terminals, --first-address, --listen ...). When common.terminalCount > 0, `terminals`
// gets one entry per terminal, with %a in its store, log, capture and system-database paths
// replaced by its address (and a store without %a made DIR/ADDRESS). On kError `error` holds a
// one-line reason.
ParseResult ParseTerminalSet(int argc, char** argv, Options& common,
                             std::vector<TerminalSetup>& terminals, std::string& error,
                             Inspection* inspection = nullptr);

// Every "%a" in `pattern` replaced by `address`.
std::string ExpandAddress(const std::string& pattern, const std::string& address);

}  // namespace kestrov::termsim
