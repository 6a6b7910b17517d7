#include "base/comm_log.h"
#include "base/command_list.h"
#include "base/text.h"
#include "base/timestamp.h"
#include "ops/operations.h"
#include "platform/files.h"
#include "base/file_digest.h"

namespace kestrov {

int DownloadApplication(RunContext& ctx) {
  WriteCommLog(ctx.log, "-->Download Applikation");
  if (ctx.verbose) Print("Befehlsfolge festlegen.\n");
  AppendSupervisorLogin(ctx);
  ctx.transferPath = ctx.sourcePath;
  long long size = FileSizeBin(platform::NativePath(ctx.transferPath));
  // The runs of the installation share the digests of files that have not changed.
  const std::string cache = ctx.log.path().empty()
                                ? std::string()
                                : PathBesideLog(ctx.log.path(), kDigestCacheFolderName);
  std::string digest = CachedFileDigest(cache, ctx.transferPath);
  CommandListAppend(ctx.commandList, "200DOWNLOADPGM BEGIN \"" + ctx.sourceFileName + "\" " +
                                         std::to_string(size) + " /C:" + digest);
  // The transfer appends the file's checksum after the blank.
  CommandListAppend(ctx.commandList, "250DOWNLOADPGM END ");
  return RunCommandList(ctx);
}

}  // namespace kestrov
