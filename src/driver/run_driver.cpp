#include "driver/run_driver.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "config/db_connect.h"
#include "db/kestrov_sql.h"
#include "db/sql_hlp.h"
#include "base/comm_log.h"
#include "base/console_progress.h"
#include "base/run_arguments.h"
#include "base/terminal_lock.h"
#include "base/text.h"
#include "base/timestamp.h"
#include "driver/database_lock.h"
#include "driver/result_file.h"
#include "link/terminal_connection.h"
#include "ops/operations.h"
#include "driver/program_info.h"
#include "platform/command_line.h"
#include "platform/console.h"
#include "platform/exit_status.h"
#include "platform/files.h"
#include "platform/interrupt.h"
#include "presentation/presentation.h"

namespace kestrov {

namespace {

constexpr size_t kMaxUser = 50;
constexpr size_t kMaxProfile = 249;
constexpr size_t kMaxSourcePath = 255;
constexpr size_t kMaxSchema = 40;
constexpr size_t kTimeDigits = 14;

// A rejected command line: console text, usage where asked, the abort line, exit code 1.
int RejectArgument(RunContext& ctx, std::string_view console, bool usage,
                   std::string_view logText) {
  Print(console);
  if (usage) PrintUsage();
  WriteCommLog(ctx.log, logText);
  return 1;
}

// A control character in text that becomes part of a command line would let the argument end
// that line and send a command of its own to the terminal.
int RejectControlCharacter(RunContext& ctx) {
  return RejectArgument(ctx, "Steuerzeichen in Parameter !!!\n", false,
                        "Steuerzeichen in Parameter --> Abbruch");
}

// A profile name the terminal's quoted names cannot carry ('"'), or whose last part Windows takes
// for a device, is refused before the login on every system alike.
int RejectUnusableName(RunContext& ctx) {
  return RejectArgument(ctx, "unzulaessiger Name in Parameter !!!\n", false,
                        "unzulaessiger Name in Parameter --> Abbruch");
}

bool IsPresentationTyp(int16_t typ) {
  return (typ >= 2 && typ <= 7) || typ == 90 || (typ >= 902 && typ <= 907);
}

// The Typ values whose Profil is written into a command for the terminal (a Typ of 90 given
// directly deletes a presentation too, with an empty kind).
bool ProfileGoesToTerminal(int16_t typ) {
  return typ == 20 || typ == 40 || typ == 90 || (typ >= 902 && typ <= 907) ||
         (typ >= 2 && typ <= 7);
}

// A character the installation's character set cannot hold was lost on the way in; Windows
// would have put a look-alike in its place, naming a file or terminal the caller did not name.
int RejectLostCharacter(RunContext& ctx, std::string_view argument) {
  return RejectArgument(ctx, "nicht darstellbares Zeichen in Parameter !!!\n", false,
                        "nicht darstellbares Zeichen in Parameter " +
                            LogSafe(argument, kMaxSourcePath) + " --> Abbruch");
}

// Splits the source path at its last separator of either kind (on Windows also after a drive,
// as in "Z:d.app"). A path without one is all file name; a file name without a dot is all base
// name.
void SplitSourcePath(RunContext& ctx) {
  const size_t name = ctx.sourcePath.size() - platform::FileNameOf(ctx.sourcePath).size();
  ctx.sourceDirectory = ctx.sourcePath.substr(0, name);
  ctx.sourceFileName = ctx.sourcePath.substr(name);
  size_t dot = ctx.sourceFileName.rfind('.');
  ctx.sourceBaseName =
      dot == std::string::npos ? ctx.sourceFileName : ctx.sourceFileName.substr(0, dot);
}

// The database driver's words on the failure just reported, as a detail line of the log
// ("   Datenbankmeldung: ..."), control characters as '?', cut at 400 bytes; nothing when there
// are none.
void LogDbDiagnostic(RunContext& ctx) {
  constexpr size_t kMaxDiagnostic = 400;
  std::string text = DbDiagnosticText(SQL_LastDiagnostic(ctx));
  // Drivers end their messages with a line end now and then.
  text.erase(text.find_last_not_of(" \t\r\n") + 1);
  if (!text.empty()) WriteCommLog(ctx.log, "   Datenbankmeldung: " + LogSafe(text, kMaxDiagnostic));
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

int ReadArguments(RunContext& ctx, int argc, char** argv, const std::vector<bool>& lossy) {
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
  WriteCommLog(ctx.log, "Terminal: " + LogSafe(terminal, kMaxTerminalName));
  // Every argument the run reads, before any of them is used (a seventh other than "/D" is
  // ignored, whatever its characters).
  for (int i = 1; i < argc && i <= 6; ++i) {
    if (static_cast<size_t>(i) < lossy.size() && lossy[i]) return RejectLostCharacter(ctx, argv[i]);
  }
  if (terminal.size() > kMaxTerminalName) {
    return RejectArgument(ctx, "Terminalname zu lang !!!\n", true,
                          "Terminalname zu lang --> Abbruch");
  }
  ctx.terminalName = terminal;

  ctx.typText = argv[3];
  ctx.typ = TypOfArgument(ctx.typText);
  // The Typ text goes into the presentation commands as written.
  if (ctx.typ >= 2 && ctx.typ <= 7 && HasControlCharacter(ctx.typText)) {
    return RejectControlCharacter(ctx);
  }

  std::string profile = argv[4];
  if (profile.size() > kMaxProfile) {
    return RejectArgument(ctx, "Parameter Profil zu lang !!!\n", true,
                          "Parameter Profil zu lang --> Abbruch");
  }
  if (ProfileGoesToTerminal(ctx.typ) && HasControlCharacter(profile)) {
    return RejectControlCharacter(ctx);
  }
  if (IsPresentationTyp(ctx.typ) &&
      (profile.find('"') != std::string::npos || IsDeviceName(LastNamePart(profile)))) {
    return RejectUnusableName(ctx);
  }
  ctx.profile = profile;

  std::string source = argv[5];
  if (source.size() > kMaxSourcePath) {
    return RejectArgument(ctx, "Dateiname zu lang !!!\n", true, "Dateiname zu lang --> Abbruch");
  }
  // The file name (after the last separator of either kind, or a drive) goes into the DOWNLOAD
  // command.
  if (ctx.typ >= 1 && ctx.typ <= 7 && HasControlCharacter(platform::FileNameOf(source))) {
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
      // Only digits that, padded, name a real date and time go to the terminal.
      if (ctx.profile.size() > kTimeDigits ||
          !IsTerminalTime(ctx.profile + std::string(kTimeDigits - ctx.profile.size(), '0'))) {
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
  ctx.schema = SchemaOfArgument(schema);

  if (argc >= 8) ctx.verbose = IsDebugFlag(argv[7]);
  return 0;
}

namespace {

// A message about the result file (named by the environment, so shown like command-line text).
std::string ResultFileText(const char* path, std::string_view what, const std::string& reason) {
  return "Ergebnisdatei " + LogSafe(path, kMaxSourcePath) + " " + std::string(what) + ": " +
         LogSafe(reason);
}

void PrintError(const std::string& text) {
  std::fprintf(stderr, "%s\n", text.c_str());
  std::fflush(stderr);
}

// The run's result once it is over: the operation's code (a stopped run's 10004 among them),
// else the failure the row shows; a terminal's reply that no status write has carried (none is
// expected to remain) still counts as its three-digit code.
int RunResult(RunContext& ctx) {
  if (ctx.resultCode != 0) return ctx.resultCode;
  if (ctx.rowStatus != 0) return ctx.rowStatus;
  std::string code = ctx.lastReply.substr(0, 3);
  if (!ctx.lastReply.empty() && code != "250" && code != "200" && code != "120") {
    ctx.lastReply = code;
    return AtoiValue(code);
  }
  return 0;
}

void EndRun(RunContext& ctx) {
  // Every failure after the start mark ends the run with the code the row shows: one that no
  // status write carried yet (the host clock left alone, Typ 50's first failed entry when a
  // later one wrote the row) is written there now.
  ctx.resultCode = RunResult(ctx);
  if (ctx.resultCode != 0 && ctx.rowStatus != ctx.resultCode) {
    const int32_t result = ctx.resultCode;
    SQL_Update_TrmStatus(ctx, ctx.terminalName, RowTimestamp(), result, ctx.progressPercent);
    ctx.resultCode = result;
  }
  int ended = SQL_Update_TrmEnde(ctx, ctx.terminalName, RowTimestamp());
  if (ended != 0) {
    Verbose(ctx, Format("\nSchreiben in Tab Kvr1140Trm fehlgeschlagen, Error: %d\n", ended));
  }
  SQL_Commit(ctx);
  ctx.terminalSocket.reset();
  CommandListDestroy(ctx.commandList);
  WriteCommLog(ctx.log, "****** Programm Kestrov.exe beendet ******");
  Verbose(ctx, ctx.lastReply + "\n");
}

}  // namespace

void PrintUsage() {
  Print("Aufrufsyntax :\n");
  Print("Kestrov.exe <User> <Terminalname> <Typ> <Profil> <QuellDatei> <Schema> [DebugFlag]\n");
  Print("\n");
}

int Run(RunContext& ctx, int argc, char** argv, const std::vector<bool>& lossy) {
  ctx.log = CommLog(platform::NativePath(kCommLogPath), platform::NativePath(kCommLogBackupPath));
  WriteCommLog(ctx.log, "\n\n****** Start Kestrov.exe: " +
                            MakeTimestamp("ddmmyyyyhhminss", kLocalTime) + " ******");

  if (ReadArguments(ctx, argc, argv, lossy) != 0) {
    ctx.resultNote = {1, ResultCause::kArgumentRejected, std::string()};
    return 1;
  }
  // One run at a time per terminal, from before the start mark to the end of the run.
  if (int busy = LockTerminal(ctx)) return busy;

  int login = DbConnect(ctx);
  if (login != 0) {
    // The driver's words come first: the abort line stays the run's last.
    LogDbDiagnostic(ctx);
    WriteCommLog(ctx.log, Format("DbConnect-Fehler %d   --> Abbruch", login));
    return login;
  }
  Verbose(ctx, "DbConnect\n");
  // Runs on other hosts that share the database take turns through the database's own lock.
  if (int busy = LockTerminalInDatabase(ctx)) return busy;

  ctx.resultCode =
      SQL_Update_TrmStart(ctx, ctx.terminalName, RowTimestamp(), ctx.user, ctx.sourcePath, ctx.typ);
  // The terminal is served all the same, but nothing of the run is recorded in the table. A
  // caller that asks (kestrov-fleet) learns the start mark's code.
  ctx.recorded = ctx.resultCode != kSqlNoData;
  if (const char* rowFile = std::getenv("KESTROV_ROW_FILE"); rowFile != nullptr && *rowFile != '\0')
    WriteResultFile(rowFile, ctx.resultCode);
  if (ctx.resultCode != 0) {
    WriteCommLog(ctx.log, Format("Fehler Schreiben Kvr1140Trm : %d", ctx.resultCode));
    LogDbDiagnostic(ctx);
    Verbose(ctx, Format("Schreiben in Tab Kvr1140Trm fehlgeschlagen, Error: %d\n", ctx.resultCode));
  }

  ctx.resultCode = SQL_Select_Mandant(ctx, ctx.terminalName);
  if (ctx.resultCode != 0) {
    std::string text = "Firmenzugeh\xF6rigkeit des Terminals " + LogSafe(ctx.terminalName) +
                       " kann nicht ermittelt werden!";
    WriteCommLog(ctx.log, text);
    WriteCommLog(ctx.log, Format("Fehler Lesen Kvr1140Trm : %d", ctx.resultCode));
    LogDbDiagnostic(ctx);
    Verbose(ctx, text);
    // A start mark that is already visible must not leave the terminal marked busy.
    SQL_EndMarkIfCommitted(ctx, ctx.terminalName, RowTimestamp());
    ctx.resultNote = {1, ResultCause::kTenantKeysUnreadable, std::string()};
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
      if (ctx.endedAtOnce) return ctx.resultCode;
    } else {
      Print("\nunbekanntes Kommando !!!\n");
    }
  }
  EndRun(ctx);
  return ctx.resultCode;
}

int RunMain(int argc, char** argv) {
  // A caller that stops reading the console (a closed pipe) must not end the run half-way.
  platform::KeepRunningWithoutConsoleReader();
  if (AnswerProgramQuestion(argc, argv)) return 0;
  const char* resultFile = std::getenv("KESTROV_RESULT_FILE");
  if (resultFile != nullptr && *resultFile == '\0') resultFile = nullptr;
  // A run that dies without a chance to write (killed, power lost) must leave an empty file, not
  // the previous run's result.
  std::string notEmptied;  // the message, when it could not be emptied
  if (resultFile != nullptr) {
    std::string reason = EmptyResultFile(resultFile);
    if (!reason.empty()) {
      notEmptied = ResultFileText(resultFile, "konnte beim Start nicht geleert werden", reason);
      PrintError(notEmptied);
    }
  }
  platform::InstallInterruptHandlers();
  platform::ProgramArguments arguments = platform::ReadProgramArguments(argc, argv);
  std::vector<char*> args;
  for (std::string& value : arguments.values) args.push_back(value.data());
  args.push_back(nullptr);
  int code;
  // The result file's lines follow the run's own, once its resources are gone: the log
  // outlives the run.
  CommLog log;
  {
    RunContext ctx;
    ctx.consoleIsTerminal = platform::StandardErrorIsTerminal();
    code = Run(ctx, static_cast<int>(arguments.values.size()), args.data(), arguments.lossy);
    PrintOutcome(ctx, code);
    log = std::move(ctx.log);
  }
  if (!notEmptied.empty()) WriteCommLog(log, notEmptied);
  if (resultFile != nullptr) {
    // The exit code still carries the result; a caller that reads the file must learn that it
    // holds none (or an earlier run's).
    std::string notWritten = WriteResultFile(resultFile, code);
    if (!notWritten.empty()) {
      std::string text = ResultFileText(
          resultFile, Format("konnte nicht geschrieben werden (Ergebnis %d)", code), notWritten);
      PrintError(text);
      WriteCommLog(log, text);
    }
  }
  platform::InterruptHandlingDone();
  return platform::ExitStatusFor(code);
}

}  // namespace kestrov
