// What a program learns about itself and its console: where its own file lies (a companion
// program is looked for beside it) and whether a person watches its error stream.
#pragma once

#include <string>

namespace kestrov::platform {

// The full path of this process's program file, or empty when the system does not say.
std::string ThisProgramPath();

// Whether standard error is a terminal (POSIX) or a console (Windows), where a line that is
// rewritten in place reads as intended; false for a file or a pipe.
bool StandardErrorIsConsole();

// The system's number for this process.
long ThisProcessId();

}  // namespace kestrov::platform
