#include "base/command_list.h"
#include "base/crc16.h"
#include "link/dialogue.h"
#include "ops/operations.h"

namespace kestrov {

void AppendSupervisorLogin(RunContext& ctx) {
  CommandListAppend(ctx.commandList, "200");
  CommandListAppend(ctx.commandList, "331USER Supervisor");
  CommandListAppend(ctx.commandList, "230PASS h2k9w4p7x3mzqa");
}

std::string CheckedFrame(std::string_view data) {
  return Crc16Text(data) + " " + std::to_string(data.size()) + " " + std::string(data);
}

int RunCommandList(RunContext& ctx) {
  ctx.commandIndex = 0;
  return RunDialogue(ctx, false);
}

}  // namespace kestrov
