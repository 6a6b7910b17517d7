#include "base/terminal_lock.h"

#include <cstdlib>

#include "base/comm_log.h"
#include "base/md5.h"
#include "base/text.h"
#include "platform/files.h"
#include "platform/interrupt.h"

namespace kestrov {

namespace {

constexpr char kLockFolderName[] = "kestrov-locks";
constexpr char kLockFileExtension[] = ".lck";
// Well below every file system's limit of 255, with room for the extension.
constexpr size_t kMaxEncodedName = 180;
// What joins a shortened name's beginning to its hash. No escaped name holds it: there "_" is
// always followed by two hexadecimal digits.
constexpr char kShortenedMark[] = "_H";
constexpr int64_t kMaxWaitSeconds = 7LL * 24 * 3600;

bool IsKept(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

std::string Escaped(unsigned char c) { return Format("_%02X", c); }

}  // namespace

std::string TerminalLockFolder(const std::string& logPath) {
  return PathBesideLog(logPath, kLockFolderName);
}

std::string TerminalLockFileName(std::string_view terminalName) {
  std::string upper(terminalName);
  ToUpperInPlace(upper);
  std::string name;
  for (size_t i = 0; i < upper.size(); ++i) {
    const char c = upper[i];
    const bool edgeDot = c == '.' && (i == 0 || i + 1 == upper.size());
    name += IsKept(c) && !edgeDot ? std::string(1, c) : Escaped(static_cast<unsigned char>(c));
  }
  const size_t stemEnd = name.find('.');
  if (IsDeviceName(std::string_view(name).substr(0, stemEnd))) {
    const size_t last = (stemEnd == std::string::npos ? name.size() : stemEnd) - 1;
    name.replace(last, 1, Escaped(static_cast<unsigned char>(name[last])));
  }
  if (name.empty()) name = "_";
  if (name.size() > kMaxEncodedName) {
    std::string hash = Md5Hex(upper);
    ToUpperInPlace(hash);
    name = name.substr(0, kMaxEncodedName - hash.size() - 2) + kShortenedMark + hash;
  }
  return name + kLockFileExtension;
}

int64_t TerminalWaitSeconds(const char* value) {
  if (value == nullptr || *value == '\0') return kDefaultTerminalWaitSeconds;
  int64_t seconds = 0;
  for (const char* p = value; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9') return kDefaultTerminalWaitSeconds;
    seconds = seconds * 10 + (*p - '0');
    if (seconds > kMaxWaitSeconds) seconds = kMaxWaitSeconds;
  }
  return seconds;
}

std::string TerminalLockPath(const std::string& logPath, std::string_view terminalName) {
  const size_t cut = logPath.find_last_of("\\/");
  const char separator = cut == std::string::npos ? '/' : logPath[cut];
  return TerminalLockFolder(logPath) + separator + TerminalLockFileName(terminalName);
}

int LockTerminal(RunContext& ctx) {
  const std::string folder = TerminalLockFolder(ctx.log.path());
  const std::string path = TerminalLockPath(ctx.log.path(), ctx.terminalName);
  platform::LockHandle lock = platform::kNoLock;
  platform::LockWaitEnd end = platform::LockWaitEnd::kCannotOpen;
  if (platform::MakeDirectory(folder)) {
    // One try without waiting first, so that only a run that really waits says so.
    end = platform::LockFileExclusiveUnlessStopped(path, 0, &lock);
    if (end == platform::LockWaitEnd::kTimedOut) {
      WriteCommLog(ctx.log, "Terminal wird bereits bedient, warte...");
      const int64_t seconds = TerminalWaitSeconds(std::getenv("KESTROV_TERMINAL_WAIT"));
      end = platform::LockFileExclusiveUnlessStopped(path, seconds * 1000, &lock);
    }
  }
  switch (end) {
    case platform::LockWaitEnd::kHeld:
      ctx.terminalLock = platform::HeldLock(lock);
      return 0;
    case platform::LockWaitEnd::kTimedOut:
      Print("Terminal belegt --> Abbruch\n");
      WriteCommLog(ctx.log, "Terminal belegt --> Abbruch");
      return kTerminalBusy;
    case platform::LockWaitEnd::kStopped:
      WriteCommLog(ctx.log, "Stopp-Anforderung beim Warten auf das Terminal --> Abbruch");
      return platform::kNetInterrupted;
    case platform::LockWaitEnd::kCannotOpen:
      break;
  }
  WriteCommLog(ctx.log, "Sperrdatei " + LogSafe(path) + " nicht nutzbar, Lauf ohne Sperre");
  return 0;
}

}  // namespace kestrov
