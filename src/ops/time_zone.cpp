#include <cstdio>
#include <cstring>
#include <string>

#include "base/comm_log.h"
#include "base/text.h"
#include "ops/operations.h"

namespace kestrov {

namespace {

struct Zone {
  const char* name;
  int minutes;
};

constexpr Zone kZones[] = {
    {"UTC-12", -720},  {"UTC-11", -660},   {"UTC-10", -600},  {"UTC-9:30", -570},
    {"UTC-9", -540},   {"UTC-8", -480},    {"UTC-7", -420},   {"UTC-6", -360},
    {"UTC-5", -300},   {"UTC-4:30", -270}, {"UTC-4", -240},   {"UTC-3:30", -210},
    {"UTC-3", -180},   {"UTC-2", -120},    {"UTC-1", -60},    {"UTC", 0},
    {"UTC+1", 60},     {"UTC+2", 120},     {"UTC+3", 180},    {"UTC+3:30", 210},
    {"UTC+4", 240},    {"UTC+4:30", 270},  {"UTC+5", 300},    {"UTC+5:30", 330},
    {"UTC+5:45", 345}, {"UTC+6", 360},     {"UTC+6:30", 390}, {"UTC+7", 420},
    {"UTC+8", 480},    {"UTC+8:30", 510},  {"UTC+9", 540},    {"UTC+9:30", 570},
    {"UTC+10", 600},   {"UTC+10:30", 630}, {"UTC+11", 660},   {"UTC+11:30", 690},
    {"UTC+12", 720},   {"UTC+12:45", 765}, {"UTC+13", 780},   {"UTC+13:45", 825},
    {"UTC+14", 840},
};

constexpr int kNoZone = -1;
// The file is read in pieces of at most this many characters, a line end included.
constexpr size_t kPieceLength = 253;
// Assignment lines are short; of a longer line only the pieces within this many characters are
// looked at, and the rest is skipped without being kept.
constexpr size_t kLineLimit = 4096;

// The file's lines as a Windows text stream delivers them: CR LF read as LF, long lines split.
class PieceReader {
 public:
  explicit PieceReader(std::FILE* file) : file_(file) {}

  bool Next(std::string& piece) {
    piece.clear();
    if (lineOffset_ >= kLineLimit) SkipRestOfLine();
    int c;
    while (piece.size() < kPieceLength && (c = std::fgetc(file_)) != EOF) {
      if (c == '\r') {
        int next = std::fgetc(file_);
        if (next == '\n') {
          c = '\n';
        } else if (next != EOF) {
          std::ungetc(next, file_);
        }
      }
      piece += static_cast<char>(c);
      if (c == '\n') break;
    }
    lineOffset_ = !piece.empty() && piece.back() == '\n' ? 0 : lineOffset_ + piece.size();
    return !piece.empty();
  }

 private:
  // Reads on to just after the next LF, a block at a time.
  void SkipRestOfLine() {
    lineOffset_ = 0;
    char block[16384];
    size_t got;
    while ((got = std::fread(block, 1, sizeof block, file_)) > 0) {
      const void* lf = std::memchr(block, '\n', got);
      if (lf != nullptr) {
        long after = static_cast<long>(got - (static_cast<const char*>(lf) - block) - 1);
        std::fseek(file_, -after, SEEK_CUR);
        return;
      }
    }
  }

  std::FILE* file_;
  size_t lineOffset_ = 0;  // characters of the current line already read
};

}  // namespace

int ZoneOffset(const std::string& zoneName) {
  for (const Zone& zone : kZones) {
    if (zoneName == zone.name) return zone.minutes;
  }
  return kNoZone;
}

std::string& TrimBlanks(std::string& text) {
  size_t end = text.find_last_not_of(" \t");
  if (end == std::string::npos) {
    text.clear();
    return text;
  }
  text.erase(end + 1);
  text.erase(0, text.find_first_not_of(" \t"));
  return text;
}

int TerminalTimeZoneOffset(RunContext& ctx) {
  std::string terminal = ctx.terminalName;
  ToUpperInPlace(terminal);
  std::FILE* file = std::fopen("termTimeZone.txt", "rb");
  if (file == nullptr) return kNoZone;
  int result = kNoZone;
  std::string unknownZone;
  bool unknown = false;
  PieceReader reader(file);
  std::string piece;
  while (result == kNoZone && reader.Next(piece)) {
    if (piece.size() > 2 && piece.compare(0, 2, "--") == 0) continue;
    piece = piece.substr(0, piece.find('\n'));
    size_t equals = piece.find('=');
    if (equals == std::string::npos) continue;
    std::string key = piece.substr(0, equals);
    if (ToUpperInPlace(TrimBlanks(key)) != terminal) continue;
    std::string zone = piece.substr(equals + 1);
    result = ZoneOffset(TrimBlanks(zone));
    if (result == kNoZone && !unknown) {
      unknown = true;
      unknownZone = zone;
    }
  }
  std::fclose(file);
  // A line meant for this terminal that names no zone of the table is most likely a mistake
  // (Europe/Berlin, UTC+01); the run goes on with the host's time, and the log says so once.
  if (result == kNoZone && unknown) {
    WriteCommLog(ctx.log, "termTimeZone.txt: Zeitzone \"" + LogSafe(unknownZone, 99) +
                              "\" unbekannt, Terminal " + LogSafe(ctx.terminalName) +
                              " erh\xE4lt die Ortszeit des Servers");
  }
  return result;
}

}  // namespace kestrov
