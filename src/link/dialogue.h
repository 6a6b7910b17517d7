// The command dialogue with the terminal and the raw file transfer inside it.
#pragma once

#include <string>
#include <string_view>

#include "base/run_context.h"

namespace kestrov {

// Walks ctx.commandList from ctx.commandIndex: reads a reply, checks its code against the
// entry's, sends the next command. Returns 0 when every reply matched; otherwise the first
// failure's code (the unexpected reply's code, a socket error, or the transfer's result), which
// is then written as the terminal's status with the progress reached. A QRYACTIVE answer whose
// further pieces stop coming (time-out, closed or reset connection) fails with the read error.
// With skipGreeting, a synthetic "200" stands for the first reply.
int RunDialogue(RunContext& ctx, bool skipGreeting);

// Writes a failure of the run into the terminal's row: `code` as its status with the progress
// reached (ctx.progressPercent); a failed write is shown in verbose mode.
void WriteFailureStatus(RunContext& ctx, int code);

// The supervisor login that opens most command lists: "200", "331USER Supervisor",
// "230PASS h2k9w4p7x3mzqa".
void AppendSupervisorLogin(RunContext& ctx);

// The tail of a checked command: the CRC-16 of `data` ("%x"), a blank, the length of `data` in
// decimal, a blank, and `data` itself. The checksum never covers the command word or the length.
std::string CheckedFrame(std::string_view data);

// Sends the file ctx.transferPath in 512-byte blocks and appends its CRC-16 to the entry after
// ctx.commandIndex. Returns 0, 99 when the file cannot be opened (or is no regular file), or the
// socket's last error (10053 when a wait for room ran out).
int TransferFile(RunContext& ctx);

}  // namespace kestrov
