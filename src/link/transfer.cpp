#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "db/kestrov_sql.h"
#include "base/comm_log.h"
#include "base/console_progress.h"
#include "base/crc16.h"
#include "base/text.h"
#include "base/timestamp.h"
#include "link/dialogue.h"
#include "link/transfer_progress.h"
#include "link/vx_socket.h"
#include "platform/files.h"

namespace kestrov {
namespace {

// The terminals take the file in blocks of this size.
constexpr size_t kBlockSize = 512;
// Reading ahead spares one system call per block; the file is still never held whole.
constexpr size_t kReadAhead = 64 * 1024;
constexpr int kFileMissing = 99;

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

void WriteProgress(RunContext& ctx, int16_t percent) {
  ctx.progressPercent = percent;
  // A failed progress write must not stop the transfer; the next one may well succeed.
  SQL_Update_TrmStatus(ctx, ctx.terminalName, RowTimestamp(), 0,
                       percent);
}

}  // namespace

TransferProgress::TransferProgress(int64_t fileSize)
    : size_(fileSize), threshold_(fileSize / (100 / kProgressStepPercent)) {}

ProgressUpdate TransferProgress::Sent(size_t length, bool endOfFile) {
  ProgressUpdate update;
  sent_ += static_cast<int64_t>(length);
  if (sent_ - reported_ > threshold_) {
    percent_ = static_cast<int16_t>(
        percent_ + kProgressStepPercent > 100 ? 100 : percent_ + kProgressStepPercent);
    reported_ = sent_;
    update.step = true;
    update.stepPercent = percent_;
  }
  if (sent_ == size_ || (endOfFile && !completed_)) {
    percent_ = 100;
    completed_ = true;
    update.complete = true;
  }
  return update;
}

int TransferFile(RunContext& ctx) {
  ctx.progressPercent = 0;
  const std::string path = platform::NativePath(ctx.transferPath);
  // Declared before the file, so that it outlives the stream that reads into it.
  std::vector<char> readAhead(kReadAhead);
  // Only a regular file: opening a FIFO would block, and a device never ends.
  std::string reason;
  std::unique_ptr<std::FILE, FileCloser> file(
      platform::RegularFileSize(path, &reason) >= 0 ? std::fopen(path.c_str(), "rb") : nullptr);
  if (!file) {
    if (ctx.verbose) Print("Quelldatei auf Server nicht gefunden\n");
    WriteCommLog(ctx.log, "Quelldatei auf Server nicht gefunden");
    return kFileMissing;
  }
  // Given no buffer, the C library would take one of the file system's block size and ignore
  // the size asked for: a read for every eight blocks instead of every 128.
  std::setvbuf(file.get(), readAhead.data(), _IOFBF, readAhead.size());
  std::error_code sizeError;
  const auto size = std::filesystem::file_size(path, sizeError);
  const int64_t fileSize = sizeError ? 0 : static_cast<int64_t>(size);
  if (ctx.verbose) Print(Format("Von %lld Bytes uebertragen:\n", static_cast<long long>(fileSize)));

  TransferProgress progress(fileSize);
  ConsoleProgress bar(ctx, fileSize);
  bar.Update(0, false);
  VXSocket* socket = ctx.terminalSocket.get();
  uint16_t crc = 0;
  char block[kBlockSize];
  for (;;) {
    const size_t n = std::fread(block, 1, kBlockSize, file.get());
    // A file that cannot be read to its end must not be announced as complete with the
    // checksum of what happened to be read.
    if (n < kBlockSize && std::ferror(file.get())) return kFileMissing;
    crc = Crc16Block(block, n, crc);
    // A file that ends on a block boundary is closed by an empty block, as the terminals know it.
    // Short of the whole block is a failure: a wait for room that ran out returns 0 (10053).
    if (SocketSend(socket, block, n, true) != static_cast<long>(n)) {
      int error = SocketLastError(socket);
      bar.EndLine();
      WriteCommLog(ctx.log, Format("   SocketWrite error : %d", error));
      Print(Format("Write Error: %d\n", error));
      return error;
    }
    const bool last = n != kBlockSize;
    const ProgressUpdate update = progress.Sent(n, last);
    bar.Update(progress.sent(), last);
    if (update.step) {
      WriteProgress(ctx, update.stepPercent);
      if (ctx.verbose) Print(Format("%lld ", static_cast<long long>(progress.sent())));
    }
    if (update.complete) {
      WriteProgress(ctx, 100);
      if (ctx.verbose) Print(Format("%lld\n\n", static_cast<long long>(progress.sent())));
    }
    if (last) break;
  }
  file.reset();
  const size_t next = static_cast<size_t>(ctx.commandIndex) + 1;
  if (ctx.commandIndex >= 0 && next < ctx.commandList.items.size()) {
    ctx.commandList.items[next] += Format("%x", static_cast<unsigned>(crc));
  }
  return 0;
}

}  // namespace kestrov
