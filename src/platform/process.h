// Starting external programs (the archiver, the one-shot program under the fleet runner) and
// waiting for them, without a shell: a program gets an argument vector, never a command line to
// split, so no byte of an argument can become an option, a second command or a redirection.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kestrov::platform {

// How long the program waits for an archiver before giving up on it.
inline constexpr int kProgramTimeoutMs = 300000;

enum class ProcessOutcome {
  kExited,       // the program ended; `exitCode` holds its exit code
  kTimedOut,     // it ran longer than allowed and has been ended with everything it started
  kNotStarted,   // it could not be started
  kWaitFailed,   // it started but could not be waited for
  kInterrupted,  // a stop request arrived while waiting; it has been ended with everything it started
};

struct ProcessResult {
  ProcessOutcome outcome = ProcessOutcome::kNotStarted;
  int exitCode = 0;
};

// What to start. `argv[0]` is the program's path (never looked up in PATH nor passed to a shell);
// every element reaches the program as exactly one argument, whatever bytes it holds.
struct ChildLaunch {
  std::vector<std::string> argv;
  // "NAME=value" settings added to (or replacing those of) this process's environment; a bare
  // "NAME" leaves NAME out of the child's environment.
  std::vector<std::string> environment;
  // Empty: this process's working directory. A relative argv[0] is found from this folder.
  std::string workingDirectory;
  // Empty: the child shares this process's standard output and error. Otherwise both go to this
  // file (created or emptied; a relative path is taken from this process's working directory,
  // not the child's); standard input is then the null device.
  std::string outputPath;
};

// Splits a command line into its words the way a Windows program splits its own: blanks and
// tabs separate words outside double quotes; double quotes group and are removed; a run of
// backslashes is literal unless a double quote follows it (2n backslashes and a quote give n
// backslashes and a grouping quote, 2n+1 give n backslashes and a literal quote); two double
// quotes inside a quoted part give one literal quote.
std::vector<std::string> SplitCommandLine(std::string_view commandLine);

// The command line that SplitCommandLine (and the C runtime of a Windows program, and
// CommandLineToArgvW) reads back as exactly `argv`: an argument that is empty or holds a blank,
// tab, line feed, vertical tab or double quote is quoted, its double quotes escaped with a
// backslash and the backslashes before a double quote (or before the closing quote) doubled.
std::string QuoteCommandLine(const std::vector<std::string>& argv);

// A set of running children. Each child runs in a process group of its own (POSIX) or a job
// object of its own (Windows), so that ending it ends everything it started, and a stop request
// to this process (a terminal's Ctrl-C) does not reach the children unless passed on. The
// destructor ends every child still running, with everything it started, and reaps it.
class ChildSet {
 public:
  using ChildId = std::int64_t;
  static constexpr ChildId kNoChild = -1;

  struct Ended {
    ChildId id = kNoChild;
    ProcessResult result;  // kExited with the exit code (POSIX: 128 + signal for a signal),
                           // kTimedOut or kInterrupted when this set ended it
  };

  ChildSet();
  ~ChildSet();
  ChildSet(const ChildSet&) = delete;
  ChildSet& operator=(const ChildSet&) = delete;

  // Starts a child. Returns its id, or kNoChild when it cannot be started (a program that is
  // not there or cannot be run is known before the start).
  ChildId Start(const ChildLaunch& launch);

  // Waits at most timeoutMs (negative: without bound) until at least one child has ended and
  // returns those that have (empty on time-out). With wakeOnStop, a stop request to this process
  // (platform/interrupt.h) also ends the wait, with nothing ended. Children are reaped here.
  std::vector<Ended> Wait(int timeoutMs, bool wakeOnStop);

  // Asks the child to stop as a person would (POSIX: SIGTERM to the child; Windows: Ctrl-Break
  // to its console process group), leaving it to end on its own. Returns false when it is not
  // running.
  bool RequestStop(ChildId id);

  // Ends the child and everything it started at once (POSIX: SIGKILL to its process group;
  // Windows: the job object is terminated). Its Ended entry is reported by a later Wait, with
  // `outcome` set to `why` (kTimedOut or kInterrupted) instead of kExited.
  void Kill(ChildId id, ProcessOutcome why);

  // Number of children started and not yet reported by Wait.
  std::size_t Running() const;

  struct State;

 private:
  // Each system's own part of Wait: moving the children that have ended (reaped) into `ended`,
  // and sleeping at most leftMs (negative: without bound) until a child may have ended or, with
  // wakeOnStop, a stop request has arrived.
  void CollectEnded(std::vector<Ended>* ended);
  void SleepUntilChange(int leftMs, bool wakeOnStop);

  std::unique_ptr<State> state_;
};

// Starts one program and waits for it at most `timeoutMs`. A program still running then is
// ended with everything it started (kTimedOut); a stop request to this process ends it the same
// way at once (kInterrupted).
ProcessResult RunProgram(const ChildLaunch& launch, int timeoutMs);

// The installation's zip archiver, relative to the working directory ("../zip" on POSIX,
// "..\zip.exe" on Windows).
const char* ArchiverProgram();

}  // namespace kestrov::platform
