#include "base/comm_log.h"
#include "base/command_list.h"
#include "base/text.h"
#include "ops/operations.h"

namespace kestrov {

int DeletePresentation(RunContext& ctx) {
  WriteCommLog(ctx.log, "-->Pr\xE4sentation l\xF6schen, Typ " + ctx.deleteTypText);
  WriteCommLog(ctx.log, "                         Profile : " + LogSafe(ctx.profile));
  // The terminal names packages for deletion with the upper-case extension, whatever the name.
  std::string data = "Type=" + ctx.deleteTypText + " \"" + ctx.profile + ".PRF\"";
  if (ctx.verbose) Print("Befehlsfolge festlegen.\n");
  AppendSupervisorLogin(ctx);
  CommandListAppend(ctx.commandList, "200DELETEPRF " + CheckedFrame(data));
  return RunCommandList(ctx);
}

}  // namespace kestrov
