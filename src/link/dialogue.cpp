#include "link/dialogue.h"
namespace kestrov {
int RunDialogue(RunContext&, bool) { return 0; }
}  // namespace kestrov
