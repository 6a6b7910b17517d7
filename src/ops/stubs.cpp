/*
 * Defines each operation as a function that ignores its context and returns 0.
 */
#include "ops/operations.h"
namespace kestrov {
int DownloadApplication(RunContext&) { return 0; }
int SetTerminalTime(RunContext&) { return 0; }
int ReadTerminalTime(RunContext&) { return 0; }
int QueryActivity(RunContext&) { return 0; }
int WriteSystemDb(RunContext&) { return 0; }
int DeletePresentation(RunContext&) { return 0; }
}  // namespace kestrov
