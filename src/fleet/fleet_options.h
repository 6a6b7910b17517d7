// kestrov-fleet's command line.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kestrov::fleet {

struct FleetOptions {
  std::string terminalsFile;  // "-": standard input
  bool fromDatabase = false;
  int parallel = 16;
  int retry = 0;
  int canary = 0;
  std::optional<int> maxFailed;  // absent: no limit
  std::string program;           // empty: the one-shot program beside kestrov-fleet
  std::string shard;             // "I/N" or "auto/N"; empty: the whole list
  std::string reportPath;        // empty: no report
  std::string htmlPath;          // empty: no page
  // User, Typ, Profil, QuellDatei, Schema and the DebugFlag when given: each run gets them with
  // its terminal's name after User, exactly as given.
  std::vector<std::string> runArguments;
};

enum class ParseOutcome {
  kRun,        // options are complete
  kDone,       // --help or --version: `text` goes to standard output, exit 0
  kUsageError  // `text` (what was wrong and the usage) goes to standard error, exit 2
};

ParseOutcome ParseFleetCommandLine(int argc, const char* const* argv, FleetOptions& options,
                                   std::string& text);

}  // namespace kestrov::fleet
