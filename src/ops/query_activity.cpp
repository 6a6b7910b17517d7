#include "base/comm_log.h"
#include "base/command_list.h"
#include "base/text.h"
#include "ops/operations.h"

namespace kestrov {

int QueryActivity(RunContext& ctx) {
  WriteCommLog(ctx.log, "-->QryActive");
  AppendSupervisorLogin(ctx);
  CommandListAppend(ctx.commandList, ctx.typ == 31 ? "120QRYACTIVE Typ=1" : "120QRYACTIVE");
  int result = RunCommandList(ctx);
  if (result != 0) return result;
  // The text is the terminal's: shown and logged as it is, never used as a format.
  Print(ctx.activityText);
  WriteCommLog(ctx.log, "     " + ctx.activityText);
  return 0;
}

}  // namespace kestrov
