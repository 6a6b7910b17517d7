// What the process gets from its caller and gives back: its arguments, its console.
#pragma once

#include <string>
#include <vector>

namespace kestrov::platform {

// The program's arguments as the installation's single-byte text (Windows-1252).
struct ProgramArguments {
  std::vector<std::string> values;  // values[0] names the program
  // One entry per value: true when a character of it has no Windows-1252 byte and was replaced
  // by "?". Only Windows, whose command line is UTF-16, can lose characters; POSIX arguments are
  // bytes and reach the program unchanged.
  std::vector<bool> lossy;
};

// POSIX: argv's bytes as given. Windows: the C runtime's own splitting of the wide command line
// (so every argument that Windows-1252 holds arrives exactly as in argv), each argument
// converted without the system's "best fit" look-alikes (which would make L with stroke,
// U+0141, an "L" and capital omega, U+03A9, an "O"); argc and argv are used only when the wide
// arguments cannot be had.
ProgramArguments ReadProgramArguments(int argc, char** argv);

// A caller that stops reading standard output (a closed pipe, a web page that gave up) must not
// end the run: on POSIX, SIGPIPE is ignored from here on, so that a console write fails and is
// dropped while the run goes on (children started through process.h get it back). Windows has no
// such signal; nothing to do there.
void KeepRunningWithoutConsoleReader();

}  // namespace kestrov::platform
