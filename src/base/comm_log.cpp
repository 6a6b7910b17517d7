#include "base/comm_log.h"

#include "platform/files.h"

namespace kestrov {

void WriteCommLog(const RunContext& ctx, std::string_view text) {
  if (ctx.logPath.empty()) return;
  // The installation's readers expect what a Windows text stream writes: each LF becomes CR LF.
  std::string bytes;
  bytes.reserve(text.size() + 8);
  for (char c : text) {
    if (c == '\n') bytes += '\r';
    bytes += c;
  }
  bytes += "\r\n";
  long long size = platform::AppendToFile(ctx.logPath, bytes);
  if (size > kCommLogLimitBytes) {
    platform::RemoveFile(ctx.logBackupPath);
    platform::RenameFile(ctx.logPath, ctx.logBackupPath);
  }
}

}  // namespace kestrov
