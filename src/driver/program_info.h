// What the program says about itself: its version and its usage, asked for on the command line
// instead of a run.
#pragma once

namespace kestrov {

// When the command line is exactly one of "--version", "-V", "--help", "-h" (and "/?" on
// Windows), prints the version line or the help text to standard output and returns true;
// the process then ends with 0, without a log line, a database login or a result file. Any other
// command line (also one of these words among other arguments) is a run: returns false.
bool AnswerProgramQuestion(int argc, char** argv);

}  // namespace kestrov
