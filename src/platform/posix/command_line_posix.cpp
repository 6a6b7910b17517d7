/*
 * Takes argv as given, marks no argument lossy, and keeps writes to a closed pipe from ending the
 * process.
 */
#include <signal.h>

#include "platform/command_line.h"

namespace kestrov::platform {

ProgramArguments ReadProgramArguments(int argc, char** argv) {
  ProgramArguments arguments;
  for (int i = 0; i < argc; ++i) arguments.values.emplace_back(argv[i]);
  arguments.lossy.assign(arguments.values.size(), false);
  return arguments;
}

void KeepRunningWithoutConsoleReader() { ::signal(SIGPIPE, SIG_IGN); }

}  // namespace kestrov::platform
