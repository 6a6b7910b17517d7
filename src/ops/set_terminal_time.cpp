#include "base/comm_log.h"
#include "base/command_list.h"
#include "base/crc16.h"
#include "base/text.h"
#include "base/timestamp.h"
#include "ops/operations.h"

namespace kestrov {

int SetTerminalTime(RunContext& ctx) {
  if (ctx.profile == "*NOW") {
    ctx.profile = MakeTimestamp("ddmmyyyyhhminss", TerminalTimeZoneOffset(ctx));
  }
  WriteCommLog(ctx.log, "-->Uhrzeit setzen : " + LogSafe(ctx.profile));
  std::string data = "--" + ctx.profile;
  if (ctx.verbose) Print("Befehlsfolge festlegen.\n");
  AppendSupervisorLogin(ctx);
  // The length field is fixed: the run driver has made the time exactly 14 characters.
  CommandListAppend(ctx.commandList, "200SETTIME " + Crc16Text(data) + " 16 " + data);
  return RunCommandList(ctx);
}

}  // namespace kestrov
