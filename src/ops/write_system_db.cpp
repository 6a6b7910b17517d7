/*
 * Writes the registry text to the terminal: logs the profile, then queues the supervisor login and
 * an UPDSYSDB command carrying CheckedFrame's result for the registry text. It runs the queued
 * commands and returns their result.
 */
#include "base/comm_log.h"
#include "base/command_list.h"
#include "base/text.h"
#include "ops/operations.h"

namespace kestrov {

int WriteSystemDb(RunContext& ctx) {
  WriteCommLog(ctx.log, "-->Registry schreiben: " + LogSafe(ctx.profile));
  if (ctx.verbose) Print("Befehlsfolge festlegen.\n");
  AppendSupervisorLogin(ctx);
  CommandListAppend(ctx.commandList, "200UPDSYSDB " + CheckedFrame(ctx.registryText()));
  return RunCommandList(ctx);
}

}  // namespace kestrov
