// The run driver: the command line, the run order, the exit code.
#pragma once

#include <vector>

#include "base/run_context.h"

namespace kestrov {

// Runs one operation as the command line asks and returns the run's result code. `ctx` comes
// prepared by the caller only in its seams (host clock, time-out); everything else is filled here.
// `lossy` marks the arguments that lost a character on the way in (platform/command_line.h);
// such a run is rejected like one with a control character.
int Run(RunContext& ctx, int argc, char** argv, const std::vector<bool>& lossy = {});

// The process entry: Run with a fresh context; SIGTERM, SIGINT and SIGHUP (Windows: the console
// control events) end the run at its next wait on the terminal, with 10004. The exit status holds
// only the low 8 bits of the result code on POSIX (255 for a failure whose low 8 bits are 0), so
// when KESTROV_RESULT_FILE names a file, it is emptied at the start and the full code is written
// there at the end (signed decimal and a line feed); when either cannot be done, standard error
// and the log say so. The arguments are read through platform/command_line.h.
int RunMain(int argc, char** argv);

void PrintUsage();

// Checks and normalises the command line into ctx (the log paths must be set). Returns 0, or 1
// after the rejected argument has been reported on the console and in the log.
int ReadArguments(RunContext& ctx, int argc, char** argv, const std::vector<bool>& lossy = {});

}  // namespace kestrov
