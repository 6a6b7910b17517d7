/*
 * Restarts the command list at its first entry, then runs the dialogue.
 */
#include "link/dialogue.h"
#include "ops/operations.h"

namespace kestrov {

int RunCommandList(RunContext& ctx) {
  ctx.commandIndex = 0;
  return RunDialogue(ctx, false);
}

}  // namespace kestrov
