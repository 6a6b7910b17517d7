#include "link/dialogue.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "db/kestrov_sql.h"
#include "base/comm_log.h"
#include "base/command_list.h"
#include "base/crc16.h"
#include "base/text.h"
#include "base/timestamp.h"
#include "link/vx_socket.h"

namespace kestrov {
namespace {

// One reply piece: the terminals' replies fit one 2000-byte buffer with its terminating zero.
constexpr size_t kReceiveBuffer = 2000;
constexpr size_t kReceiveCapacity = kReceiveBuffer - 1;
constexpr size_t kReceiveMinimum = 3;  // the reply code
constexpr size_t kLoggedReplyLength = 190;
constexpr size_t kActivityLimit = 999;
constexpr int kActivityMaxPieces = 5;  // the sixth receive gives up
constexpr size_t kTimeFieldOffset = 12;
constexpr size_t kTimeFieldLength = 16;
constexpr size_t kEchoedCommandLength = 5;  // "USER " and "PASS " show, the credential does not
constexpr char kGreetingStandIn[] = "200";
constexpr char kNoAnswer[] = " 99keine Antwort  ";
constexpr char kActivityMarker[] = "\"Typ=";
constexpr char kActivityEnd[] = "200 END";

// The terminal speaks C strings: whatever follows a zero byte in a piece does not count.
std::string ReceivePiece(RunContext& ctx, long* count) {
  std::vector<char> buffer(kReceiveBuffer, '\0');
  *count =
      SocketReceive(ctx.terminalSocket.get(), buffer.data(), kReceiveCapacity, kReceiveMinimum);
  if (*count < 1) return std::string();
  std::string_view piece(buffer.data(), static_cast<size_t>(*count));
  return std::string(piece.substr(0, piece.find('\0')));
}

// The reply without its line end (its last two characters, whatever they are).
std::string WithoutLineEnd(const std::string& reply) {
  return reply.substr(0, reply.size() >= 2 ? reply.size() - 2 : 0);
}

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

bool Contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// A read or transfer that fails after an accepted DOWNLOAD ... BEGIN leaves the list past that
// entry, as a mismatching reply does: a continued run's stand-in "200" would otherwise match it
// again and send whatever transferPath names by then.
void LeaveDownloadBegin(RunContext& ctx) {
  if (ctx.commandIndex < 0 || ctx.commandIndex >= ctx.commandList.count()) return;
  const std::string& entry = ctx.commandList.items[static_cast<size_t>(ctx.commandIndex)];
  if (StartsWith(std::string_view(entry).substr(std::min<size_t>(3, entry.size())), "DOWNLOAD") &&
      Contains(entry, "BEGIN"))
    ctx.commandIndex += 1;
}

int ReadFailure(RunContext& ctx) {
  int error = SocketLastError(ctx.terminalSocket.get());
  // A connect that completed at once leaves no error behind; a missing reply must not read as
  // success all the same.
  if (error == 0) error = kWsaEtimedout;
  WriteCommLog(ctx.log, Format("   Socket-Error Lesen : %d", error));
  Verbose(ctx, Format("Read-Error: %d\n", error));
  WriteFailureStatus(ctx, error);
  LeaveDownloadBegin(ctx);
  return error;
}

// A send that did not take the whole line failed: -1 for an error, 0 for a wait that ran out
// (10053, the socket closed), either way with the reason in the handle.
bool SendLine(RunContext& ctx, const std::string& line) {
  return SocketSend(ctx.terminalSocket.get(), line.data(), line.size(), true) ==
         static_cast<long>(line.size());
}

int Mismatch(RunContext& ctx, std::string reply) {
  // A reply without a code of its own would come out as 0, which callers read as success:
  // it counts as no answer.
  if (reply.empty() || AtoiValue(reply.substr(0, 3)) == 0) reply = kNoAnswer;
  ctx.lastReply = reply.substr(0, 3);
  int code = AtoiValue(ctx.lastReply);
  // A reply to the login's USER or PASS refuses the login: the closing line says so.
  const std::string& entry = ctx.commandList.items[static_cast<size_t>(ctx.commandIndex)];
  const std::string sent = entry.substr(std::min<size_t>(3, entry.size()), 4);
  if (sent == "USER" || sent == "PASS") {
    ctx.resultNote = {code, ResultCause::kLoginRefused, "Antwort auf " + sent};
  }
  WriteCommLog(ctx.log, Format("   unerwartete Antwort v. Terminal : %d", code));
  WriteFailureStatus(ctx, code);
  ctx.commandIndex += 1;
  return code;
}

// QRYACTIVE answers with 120 and then the activity data in pieces until one holds "200 END".
// Returns 0, or the error of a receive that got nothing (time-out, closed or reset connection):
// a terminal that stops talking has not answered, and waiting for further pieces only costs
// another time-out each.
int GatherActivity(RunContext& ctx, const std::string& reply) {
  std::string gathered;
  size_t marker = reply.find(kActivityMarker);
  if (marker != std::string::npos) gathered = reply.substr(marker);
  std::string piece = reply;
  for (int receives = 1; !Contains(piece, kActivityEnd); ++receives) {
    long count = 0;
    piece = ReceivePiece(ctx, &count);
    if (count < 1) return ReadFailure(ctx);
    if (receives > kActivityMaxPieces) {
      Verbose(ctx, "TimeOut Terminal!!!\n");
      break;
    }
    gathered += piece;
  }
  size_t end = gathered.find(kActivityEnd);
  if (end != std::string::npos) gathered.resize(end);
  // The field has room for 999 characters; the cut at the end mark comes first, so a mark that
  // lies beyond the room is still found.
  if (gathered.size() > kActivityLimit) gathered.resize(kActivityLimit);
  ctx.activityText = gathered;
  Verbose(ctx, piece + "\n");
  return 0;
}

}  // namespace

int RunDialogue(RunContext& ctx, bool skipGreeting) {
  bool first = true;
  for (;;) {
    std::string reply;
    if (first && skipGreeting) {
      reply = kGreetingStandIn;
      ctx.lastReply = reply;
    } else {
      long count = 0;
      reply = ReceivePiece(ctx, &count);
      if (count < 1) return ReadFailure(ctx);
      std::string logged = reply.size() > kLoggedReplyLength ? reply.substr(0, kLoggedReplyLength)
                                                             : WithoutLineEnd(reply);
      WriteCommLog(ctx.log, "   Terminalantwort:" + logged);
      Verbose(ctx, "Terminalantwort: " + reply);
      ctx.lastReply = WithoutLineEnd(reply);
    }
    first = false;

    const int count = ctx.commandList.count();
    if (ctx.commandIndex < 0 || ctx.commandIndex >= count) return 0;  // nothing left to await
    const std::string& entry = ctx.commandList.items[static_cast<size_t>(ctx.commandIndex)];
    if (reply.substr(0, 3) != entry.substr(0, 3)) return Mismatch(ctx, reply);

    const std::string command = entry.size() > 3 ? entry.substr(3) : std::string();
    if (StartsWith(command, "QRYACTIVE")) {
      int rc = GatherActivity(ctx, reply);
      if (rc != 0) return rc;
    }
    if (StartsWith(command, "DOWNLOAD") && Contains(entry, "BEGIN")) {
      int rc = TransferFile(ctx);
      if (rc != 0) {
        WriteCommLog(ctx.log, Format("   Fehler beim Download : %d", rc));
        Verbose(ctx, Format("Fehler beim Download: %d\n", rc));
        WriteFailureStatus(ctx, rc);
        LeaveDownloadBegin(ctx);
        return rc;
      }
    }
    if (StartsWith(command, "DOWNLOAD") && Contains(entry, "END")) {
      WriteCommLog(ctx.log, "   Antwort v. Terminal : " + ctx.lastReply);
    }
    if (StartsWith(command, "GETTIME")) {
      ctx.terminalTimeText =
          reply.size() > kTimeFieldOffset ? reply.substr(kTimeFieldOffset, kTimeFieldLength) : "";
    }

    ctx.commandIndex += 1;
    if (ctx.commandIndex >= ctx.commandList.count()) return 0;

    std::string& next = ctx.commandList.items[static_cast<size_t>(ctx.commandIndex)];
    next += "\r\n";
    const std::string line = next.size() > 3 ? next.substr(3) : std::string();
    if (!SendLine(ctx, line)) {
      int error = SocketLastError(ctx.terminalSocket.get());
      WriteCommLog(ctx.log, Format("   Socket-Error Schreiben: %d", error));
      Print(Format("Write Error: %d\n", error));
      WriteFailureStatus(ctx, error);
      return error;
    }
    if (ctx.verbose) {
      if (Contains(line, "USER") || Contains(line, "PASS")) {
        // Credentials never reach the console; the entry keeps only the masked form.
        next.resize(std::min<size_t>(next.size(), 3 + kEchoedCommandLength));
        next += "**********";
        Print("An Terminal gesendet: " + next.substr(3) + "\n");
      } else {
        Print("An Terminal gesendet: " + line);
      }
    }
  }
}

// A failure inside the dialogue is written to the terminal's row like a mismatching reply:
// with the error and the progress reached, so that the row never shows a transfer's last
// progress write (status 0) for a run that failed.
void WriteFailureStatus(RunContext& ctx, int code) {
  ctx.resultCode =
      SQL_Update_TrmStatus(ctx, ctx.terminalName, RowTimestamp(), code, ctx.progressPercent);
  if (ctx.resultCode != 0) {
    Verbose(ctx, Format("Schreiben in Tab Kvr1140Trm fehlgeschlagen, Error: %d\n", ctx.resultCode));
  }
}

void AppendSupervisorLogin(RunContext& ctx) {
  CommandListAppend(ctx.commandList, "200");
  CommandListAppend(ctx.commandList, "331USER Supervisor");
  CommandListAppend(ctx.commandList, "230PASS h2k9w4p7x3mzqa");
}

std::string CheckedFrame(std::string_view data) {
  return Crc16Text(data) + " " + std::to_string(data.size()) + " " + std::string(data);
}

}  // namespace kestrov
