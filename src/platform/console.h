// What the process's console is: a person's terminal or a pipe, file or caller that captures it.
#pragma once

namespace kestrov::platform {

// True when standard error is an interactive terminal (a POSIX tty, a Windows console). Output
// meant only for a person watching (progress, the closing result line) goes out only then, so
// that a caller that captures the output reads exactly the texts it always has.
bool StandardErrorIsTerminal();

}  // namespace kestrov::platform
