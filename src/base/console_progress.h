// What a person watching the console sees besides the program's texts: a progress bar while a
// file goes to the terminal, and one closing line that names the run's result. Both go to
// standard error, and only when the run driver found it to be a terminal (RunContext::
// consoleIsTerminal): a caller that captures the output never sees a byte of them.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "base/run_context.h"

namespace kestrov {

// One state of the progress bar, without its leading carriage return, e.g.
// " 42% [########            ]  28,0 MiB von 66,8 MiB  12,3 MiB/s". The rate is left out while
// less than a tenth of a second has passed. A total of 0 shows 100%.
std::string ProgressLine(int64_t sent, int64_t total, double elapsedSeconds);

// The closing line of a run, e.g. "Ergebnis 10061: Verbindung abgelehnt (kasse-04, Adresse
// 10.1.2.4 Port 5010)": the code, its meaning (by the note's cause while the note is about this
// code), the terminal name and the note's `where`; without the parenthesis when there is neither.
// Control characters of the name show as '?'.
std::string OutcomeLine(int resultCode, const std::string& terminalName,
                        const ResultNote& note = ResultNote());

// Writes the closing line and a line end to standard error when ctx.consoleIsTerminal. When
// standard output is the terminal too and the program's last text there did not end its line
// ("Quelldatei ... nicht gefunden!!"), a line end comes first: the closing line always starts a
// line of its own, and standard output itself is never touched.
void PrintOutcome(const RunContext& ctx, int resultCode);

// The progress bar of one transfer, redrawn in place at most every 200 ms and at the end. Does
// nothing unless ctx.consoleIsTerminal (or when verbose, whose trace shows the bytes sent).
// The destructor ends the bar's line, so that whatever follows starts on a line of its own.
class ConsoleProgress {
 public:
  ConsoleProgress(const RunContext& ctx, int64_t total);
  ~ConsoleProgress();
  ConsoleProgress(const ConsoleProgress&) = delete;
  ConsoleProgress& operator=(const ConsoleProgress&) = delete;

  void Update(int64_t sent, bool done);
  // Ends the bar's line now (before a message of the transfer's own); later updates draw anew.
  void EndLine();

 private:
  bool active_;
  bool drawn_ = false;
  int64_t total_;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point lastDraw_;
};

}  // namespace kestrov
