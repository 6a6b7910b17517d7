#include "link/dialogue.h"
namespace kestrov {
int TransferFile(RunContext&) { return 99; }
}  // namespace kestrov
