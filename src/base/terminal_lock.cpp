/*
 * Turns a terminal name into a lock file path beside the communication log and holds an exclusive
 * file lock on it for the run. TerminalLockFileName encodes the name, TerminalLockFolder places
 * the folder and TerminalWaitSeconds reads how long to wait; LockTerminal joins them, trying once
 * without waiting before it waits. The held lock moves into the RunContext and lasts as long as
 * that field holds it.
 */
#include "base/terminal_lock.h"

#include <cstdlib>

#include "base/comm_log.h"
#include "base/text.h"
#include "platform/files.h"
#include "platform/interrupt.h"

namespace kestrov {

namespace {

constexpr char kLockFolderName[] = "kestrov-locks";
constexpr char kLockFileExtension[] = ".lck";
// Well below every file system's limit of 255, with room for the hash and the extension.
constexpr size_t kMaxEncodedName = 180;
constexpr int64_t kMaxWaitSeconds = 7LL * 24 * 3600;

// '_' is not kept, so every '_' in a file name opens an escape of two hex digits and kept
// characters are never read as part of one.
bool IsKept(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

std::string Escaped(unsigned char c) { return Format("_%02X", c); }

// The names Windows gives to devices in every folder, whatever extension follows.
bool IsDeviceName(std::string_view stem) {
  for (const char* device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"}) {
    if (stem == device) return true;
  }
  // COM0 to COM9 and LPT0 to LPT9 count as well.
  return stem.size() == 4 && (stem.substr(0, 3) == "COM" || stem.substr(0, 3) == "LPT") &&
         stem[3] >= '0' && stem[3] <= '9';
}

uint64_t Fnv1a64(std::string_view text) {
  // XOR each byte in, then multiply; the hash runs over the whole upper-cased name, not the
  // truncated encoding.
  uint64_t hash = 14695981039346656037ULL;
  for (unsigned char c : text) {
    hash ^= c;
    hash *= 1099511628211ULL;
  }
  return hash;
}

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
    // A dot at either end is escaped, so ".." becomes "_2E_2E".
    const bool edgeDot = c == '.' && (i == 0 || i + 1 == upper.size());
    name += IsKept(c) && !edgeDot ? std::string(1, c) : Escaped(static_cast<unsigned char>(c));
  }
  const size_t stemEnd = name.find('.');
  // The stem ends at the first dot, so "NUL.TXT" becomes "NU_4C.TXT" and "COM1" becomes "COM_31";
  // a leading dot was escaped above, so the stem is never empty here.
  if (IsDeviceName(std::string_view(name).substr(0, stemEnd))) {
    const size_t last = (stemEnd == std::string::npos ? name.size() : stemEnd) - 1;
    name.replace(last, 1, Escaped(static_cast<unsigned char>(name[last])));
  }
  // Only an empty terminal name gets here; "_" alone cannot come from an escape, which always has
  // two digits after it.
  if (name.empty()) name = "_";
  // 163 characters, "_" and 16 hex digits make exactly 180, 184 with ".lck".
  if (name.size() > kMaxEncodedName) {
    name = name.substr(0, kMaxEncodedName - 17) + "_" +
           Format("%016llX", static_cast<unsigned long long>(Fnv1a64(upper)));
  }
  return name + kLockFileExtension;
}

int64_t TerminalWaitSeconds(const char* value) {
  if (value == nullptr || *value == '\0') return kDefaultTerminalWaitSeconds;
  int64_t seconds = 0;
  for (const char* p = value; *p != '\0'; ++p) {
    // A sign, blank or other non-digit gives the default rather than a partial number: "12x" gives
    // 600.
    if (*p < '0' || *p > '9') return kDefaultTerminalWaitSeconds;
    seconds = seconds * 10 + (*p - '0');
    // Clamping after each digit keeps the value at most 604800 before the next multiply, so a long
    // digit string cannot overflow.
    if (seconds > kMaxWaitSeconds) seconds = kMaxWaitSeconds;
  }
  return seconds;
}

int LockTerminal(RunContext& ctx) {
  const std::string folder = TerminalLockFolder(ctx.log.path());
  const size_t cut = ctx.log.path().find_last_of("\\/");
  // The separator is the last one in the log path, '/' when it has none.
  const char separator = cut == std::string::npos ? '/' : ctx.log.path()[cut];
  const std::string path = folder + separator + TerminalLockFileName(ctx.terminalName);
  platform::LockHandle lock = platform::kNoLock;
  platform::LockWaitEnd end = platform::LockWaitEnd::kCannotOpen;
  // When the folder cannot be made, end stays kCannotOpen and the run goes on without the lock.
  if (platform::MakeDirectory(folder)) {
    // One try without waiting first, so that only a run that really waits says so.
    end = platform::LockFileExclusiveUnlessStopped(path, 0, &lock);
    // kTimedOut after a zero wait means another process already holds the lock.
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
  // Reached only for kCannotOpen; returning 0 lets the run continue.
  WriteCommLog(ctx.log, "Sperrdatei " + LogSafe(path) + " nicht nutzbar, Lauf ohne Sperre");
  return 0;
}

}  // namespace kestrov
