// Starting an external program (the archiver) and waiting for it, without a shell.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kestrov::platform {

// How long the program waits for an archiver before giving up on it.
inline constexpr int kProgramTimeoutMs = 300000;

enum class ProcessOutcome {
  kExited,      // the program ended; `exitCode` holds its exit code
  kTimedOut,    // it ran longer than allowed and has been terminated
  kNotStarted,  // it could not be started
  kWaitFailed,  // it started but could not be waited for
};

struct ProcessResult {
  ProcessOutcome outcome = ProcessOutcome::kNotStarted;
  int exitCode = 0;
};

// Splits a command line into its words the way a Windows program splits its own: blanks and
// tabs separate words outside double quotes; double quotes group and are removed; a run of
// backslashes is literal unless a double quote follows it (2n backslashes and a quote give n
// backslashes and a grouping quote, 2n+1 give n backslashes and a literal quote); two double
// quotes inside a quoted part give one literal quote.
std::vector<std::string> SplitCommandLine(std::string_view commandLine);

// Starts the program the command line's first word names (a path, never looked up in PATH nor
// passed to a shell, so every other character reaches the program as plain text), with this
// process's environment, working directory and standard handles, and waits for it at most
// `timeoutMs`. A program still running then is terminated (on Windows with exit code -99).
ProcessResult RunCommandLine(const std::string& commandLine, int timeoutMs);

}  // namespace kestrov::platform

namespace kestrov::platform {

// The installation's zip archiver, relative to the working directory ("../zip" on POSIX,
// "..\zip.exe" on Windows).
const char* ArchiverProgram();

}  // namespace kestrov::platform
