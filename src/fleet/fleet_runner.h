// The fleet run: the one-shot program once per terminal, each run a child process of its own,
// started and watched through the platform's set of children.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kestrov::fleet {

struct FleetPlan {
  std::vector<std::string> terminals;     // in order; a name may appear more than once
  // Terminals (by their index) that get no run, with the reason the report gives; each ends
  // with 1 and counts as failed.
  std::map<std::size_t, std::string> refused;
  std::string program;                    // the one-shot program's path
  std::vector<std::string> runArguments;  // User, Typ, Profil, QuellDatei, Schema [, DebugFlag]
  int parallel = 16;
  int retry = 0;
  int canary = 0;
  std::optional<int> maxFailed;
  std::string reportPath;  // empty: no report
  std::string htmlPath;    // empty: no page (FleetPage) at the end
};

// Runs the plan in this process's working directory: at most `parallel` runs at once, never two
// for the same terminal name (any case) at once; a run that could not reach its terminal again
// after 1, 2, 4 ... seconds, up to `retry` times; the first `canary` terminals alone first, and
// nothing more when one of them failed; no new run once `maxFailed` have failed. A stop request
// to this process starts nothing more and passes the stop to the running children. Progress goes
// to standard error, the summary to standard output, one report line per terminal to the report
// as the terminal's run ends (terminals never started get theirs at the end).
// Returns the exit status: 0 when every run succeeded, 1 otherwise; 2 when the run could not
// begin (the report or the runs' folder could not be created), or, once every terminal has had
// its turn, when a part of the report (the final flush and close included) or of the summary
// could not be written; `error` says why.
int RunFleet(const FleetPlan& plan, std::string& error);

// The progress line on a console: runs done (refused names included), failed, running and
// waiting for another attempt, of `total`, the rate and the time left: the remaining terminals
// at the rate so far, but no less than `retryWaitSeconds`, until the last waiting attempt is due.
std::string FleetProgressLine(std::size_t done, std::size_t failed, std::size_t running,
                              std::size_t waiting, std::size_t total, double elapsedSeconds,
                              double retryWaitSeconds);

}  // namespace kestrov::fleet
