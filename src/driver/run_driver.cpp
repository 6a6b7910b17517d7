#include "driver/run_driver.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "config/db_connect.h"
#include "db/kestrov_sql.h"
#include "db/sql_hlp.h"
#include "base/comm_log.h"
#include "base/terminal_lock.h"
#include "base/text.h"
#include "base/timestamp.h"
#include "link/terminal_connection.h"
#include "ops/operations.h"
#include "platform/exit_status.h"
#include "platform/files.h"
#include "platform/interrupt.h"
#include "presentation/presentation.h"

namespace kestrov {

namespace {

constexpr size_t kMaxUser = 50;
constexpr size_t kMaxTerminalName = 255;
constexpr size_t kMaxProfile = 249;
constexpr size_t kMaxSourcePath = 255;
constexpr size_t kMaxSchema = 40;
constexpr size_t kTimeDigits = 14;

// A rejected command line: console text, usage where asked, the abort line, exit code 1.
int RejectArgument(const RunContext& ctx, std::string_view console, bool usage,
                   std::string_view logText) {
  Print(console);
  if (usage) PrintUsage();
  WriteCommLog(ctx, logText);
  return 1;
}

// A control character in text that becomes part of a command line would let the argument end
// that line and send a command of its own to the terminal.
int RejectControlCharacter(const RunContext& ctx) {
  return RejectArgument(ctx, "Steuerzeichen in Parameter !!!\n", false,
                        "Steuerzeichen in Parameter --> Abbruch");
}

// The Typ values whose Profil is written into a command for the terminal (a Typ of 90 given
// directly deletes a presentation too, with an empty kind).
bool ProfileGoesToTerminal(int16_t typ) {
  return typ == 20 || typ == 40 || typ == 90 || (typ >= 902 && typ <= 907) ||
         (typ >= 2 && typ <= 7);
}

// Splits the source path at its last separator of either kind. A path without a separator is
// all file name; a file name without a dot is all base name.
void SplitSourcePath(RunContext& ctx) {
  size_t cut = ctx.sourcePath.find_last_of("\\/");
  if (cut == std::string::npos) {
    ctx.sourceDirectory.clear();
    ctx.sourceFileName = ctx.sourcePath;
  } else {
    ctx.sourceDirectory = ctx.sourcePath.substr(0, cut + 1);
    ctx.sourceFileName = ctx.sourcePath.substr(cut + 1);
  }
  size_t dot = ctx.sourceFileName.rfind('.');
  ctx.sourceBaseName =
      dot == std::string::npos ? ctx.sourceFileName : ctx.sourceFileName.substr(0, dot);
}

using Operation = int (*)(RunContext&);

Operation SelectOperation(int16_t typ) {
  switch (typ) {
    case 1:
      return DownloadApplication;
    case 2:
    case 3:
    case 4:
    case 5:
    case 6:
    case 7:
      return DownloadPresentation;
    case 50:
      return DownloadAllCustomerDesigns;
    case 20:
      return SetTerminalTime;
    case 21:
    case 22:
      return ReadTerminalTime;
    case 30:
    case 31:
      return QueryActivity;
    case 40:
      return WriteSystemDb;
    case 90:
      return DeletePresentation;
    default:
      return nullptr;
  }
}

}  // namespace

int ReadArguments(RunContext& ctx, int argc, char** argv) {
  if (argc < 7) {
    return RejectArgument(ctx, "fehlender Parameter\n", true,
                          "falsche Parameteranzahl --> Abbruch");
  }
  std::string user = argv[1];
  if (user.size() > kMaxUser) {
    return RejectArgument(ctx, "Benutzername zu lang !!!\n", true,
                          "Benutzername zu lang --> Abbruch");
  }
  ctx.user = user;

  std::string terminal = argv[2];
  WriteCommLog(ctx, "Terminal: " + LogSafe(terminal, kMaxTerminalName));
  if (terminal.size() > kMaxTerminalName) {
    return RejectArgument(ctx, "Terminalname zu lang !!!\n", true,
                          "Terminalname zu lang --> Abbruch");
  }
  ctx.terminalName = terminal;

  ctx.typText = argv[3];
  ctx.typ = static_cast<int16_t>(static_cast<uint16_t>(AtoiValue(ctx.typText) & 0xFFFF));

  std::string profile = argv[4];
  if (profile.size() > kMaxProfile) {
    return RejectArgument(ctx, "Parameter Profil zu lang !!!\n", true,
                          "Parameter Profil zu lang --> Abbruch");
  }
  if (ProfileGoesToTerminal(ctx.typ) && HasControlCharacter(profile)) {
    return RejectControlCharacter(ctx);
  }
  ctx.profile = profile;

  std::string source = argv[5];
  if (source.size() > kMaxSourcePath) {
    return RejectArgument(ctx, "Dateiname zu lang !!!\n", true, "Dateiname zu lang --> Abbruch");
  }
  // The file name (after the last separator of either kind) goes into the DOWNLOAD command.
  if (ctx.typ >= 1 && ctx.typ <= 7 &&
      HasControlCharacter(std::string_view(source).substr(source.find_last_of("\\/") + 1))) {
    return RejectControlCharacter(ctx);
  }
  ctx.sourcePath = source;

  if (ctx.typ >= 1 && ctx.typ <= 7) {
    long long size = FileSizeBin(platform::NativePath(ctx.sourcePath));
    if (size == -1) {
      return RejectArgument(ctx, Format("Quelldatei %s nicht gefunden!!", ctx.sourcePath.c_str()),
                            false, "Quelldatei nicht gefunden!! --> Abbruch");
    }
    ctx.sourceSize = size;
    SplitSourcePath(ctx);
  }

  if (ctx.typ == 20) {
    ToUpperInPlace(ctx.profile);
    if (ctx.profile != "*NOW") {
      if (ctx.profile.size() > kTimeDigits) {
        return RejectArgument(ctx, "falsche Zeitangabe!!", false,
                              "falsches Zeitformat!! --> Abbruch");
      }
      ctx.profile.append(kTimeDigits - ctx.profile.size(), '0');
    }
  }

  if (ctx.typ == 22 && AtoiValue(ctx.profile) == 0) ctx.profile = "90";

  if (ctx.typ == 40) {
    std::string prefix = ctx.profile.substr(0, 11);
    ToUpperInPlace(prefix);
    size_t typeWordLength = 0;
    if (prefix == "DATA:STRING") {
      typeWordLength = 6;
    } else if (prefix.compare(0, 8, "DATA:INT") == 0) {
      typeWordLength = 3;
    } else {
      return RejectArgument(ctx, "Registry-Daten: falsches Datenformat", false,
                            "Registry-Daten: falsches Datenformat --> Abbruch");
    }
    for (size_t i = 5; i < 5 + typeWordLength; ++i) {
      char& c = ctx.profile[i];
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
  }

  if (ctx.typ >= 902 && ctx.typ <= 907) {
    ctx.deleteTypText = std::to_string(ctx.typ - 900);
    ctx.typ = 90;
  }

  std::string schema = argv[6];
  if (schema.size() > kMaxSchema) {
    return RejectArgument(ctx, "Schema-Name zu lang !!!\n", true,
                          "Schema-Name zu lang!! --> Abbruch");
  }
  ctx.schema = schema;
  ToUpperInPlace(ctx.schema);
  if (ctx.schema == "*NONE") ctx.schema = "KAVRIMON";

  if (argc >= 8) {
    std::string flag = argv[7];
    ctx.verbose = ToUpperInPlace(flag) == "/D";
  }
  return 0;
}

namespace {


void EndRun(RunContext& ctx) {
  int ended = SQL_Update_TrmEnde(ctx, ctx.terminalName, RowTimestamp());
  if (ended != 0) {
    Verbose(ctx, Format("\nSchreiben in Tab Kvr1140Trm fehlgeschlagen, Error: %d\n", ended));
  }
  SQL_Commit(ctx);
  ctx.terminalSocket.reset();
  CommandListDestroy(ctx.commandList);

  // A run stopped on request ends with the interruption, whatever the terminal said last.
  const bool interrupted =
      platform::InterruptRequested() && ctx.resultCode == platform::kNetInterrupted;
  std::string code = ctx.lastReply.substr(0, 3);
  if (!interrupted && !ctx.lastReply.empty() && code != "250" && code != "200" && code != "120") {
    ctx.lastReply = code;
    ctx.resultCode = AtoiValue(code);
  }
  WriteCommLog(ctx, "****** Programm Kestrov.exe beendet ******");
  Verbose(ctx, ctx.lastReply + "\n");
}

}  // namespace

void PrintUsage() {
  Print("Aufrufsyntax :\n");
  Print("Kestrov.exe <User> <Terminalname> <Typ> <Profil> <QuellDatei> <Schema> [DebugFlag]\n");
  Print("\n");
}

int Run(RunContext& ctx, int argc, char** argv) {
  ctx.logPath = platform::NativePath(kCommLogPath);
  ctx.logBackupPath = platform::NativePath(kCommLogBackupPath);
  WriteCommLog(ctx, "\n\n****** Start Kestrov.exe: " +
                        MakeTimestamp("ddmmyyyyhhminss", kLocalTime) + " ******");

  if (ReadArguments(ctx, argc, argv) != 0) return 1;
  // One run at a time per terminal, from before the start mark to the end of the run.
  if (int busy = LockTerminal(ctx)) return busy;

  int login = DbConnect(ctx);
  if (login != 0) {
    WriteCommLog(ctx, Format("DbConnect-Fehler %d   --> Abbruch", login));
    return login;
  }
  Verbose(ctx, "DbConnect\n");

  ctx.resultCode =
      SQL_Update_TrmStart(ctx, ctx.terminalName, RowTimestamp(), ctx.user, ctx.sourcePath, ctx.typ);
  if (ctx.resultCode != 0) {
    WriteCommLog(ctx, Format("Fehler Schreiben Kvr1140Trm : %d", ctx.resultCode));
    Verbose(ctx, Format("Schreiben in Tab Kvr1140Trm fehlgeschlagen, Error: %d\n", ctx.resultCode));
  }

  ctx.resultCode = SQL_Select_Mandant(ctx, ctx.terminalName);
  if (ctx.resultCode != 0) {
    std::string text = "Firmenzugeh\xF6rigkeit des Terminals " + LogSafe(ctx.terminalName) +
                       " kann nicht ermittelt werden!";
    WriteCommLog(ctx, text);
    WriteCommLog(ctx, Format("Fehler Lesen Kvr1140Trm : %d", ctx.resultCode));
    Verbose(ctx, text);
    // A start mark that is already visible must not leave the terminal marked busy.
    SQL_EndMarkIfCommitted(ctx, ctx.terminalName, RowTimestamp());
    return 1;
  }

  if (int error = ConnectTerminal(ctx)) {
    // The terminal's row shows the error, the run ends.
    SQL_Update_TrmStatus(ctx, ctx.terminalName, RowTimestamp(), error, 0);
    ctx.resultCode = error;
  } else {
    Operation operation = SelectOperation(ctx.typ);
    if (operation != nullptr) {
      ctx.resultCode = operation(ctx);
      // The operation has ended the run itself (its row is taken care of).
      if (ctx.endedEarly) return ctx.resultCode;
    } else {
      Print("\nunbekanntes Kommando !!!\n");
    }
  }
  EndRun(ctx);
  return ctx.resultCode;
}

int RunMain(int argc, char** argv) {
  const char* resultFile = std::getenv("KESTROV_RESULT_FILE");
  if (resultFile != nullptr && *resultFile == '\0') resultFile = nullptr;
  // A run that dies without a chance to write (killed, power lost) must leave an empty file, not
  // the previous run's result.
  if (resultFile != nullptr) {
    if (std::FILE* file = std::fopen(resultFile, "wb")) std::fclose(file);
  }
  platform::InstallInterruptHandlers();
  int code;
  {
    RunContext ctx;
    code = Run(ctx, argc, argv);
  }
  if (resultFile != nullptr) {
    if (std::FILE* file = std::fopen(resultFile, "wb")) {
      std::fprintf(file, "%d\n", code);
      std::fclose(file);
    }
  }
  platform::InterruptHandlingDone();
  return platform::ExitStatusFor(code);
}

}  // namespace kestrov
