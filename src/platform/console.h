// What a program learns about itself and its console: where its own file lies (a companion
// program is looked for beside it), its process number, and whether a person watches its error
// stream or a pipe, file or caller captures it.
#pragma once

#include <string>

namespace kestrov::platform {

// True when standard error is an interactive terminal (a POSIX tty, a Windows console). Output
// meant only for a person watching (progress, the closing result line) goes out only then, so
// that a caller that captures the output reads the program's texts alone.
bool StandardErrorIsTerminal();
// The same for standard output.
bool StandardOutputIsTerminal();

// The full path of this process's program file, or empty when the system does not say.
std::string ThisProgramPath();

// The system's number for this process.
long ThisProcessId();

}  // namespace kestrov::platform
