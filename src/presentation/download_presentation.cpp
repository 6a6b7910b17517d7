#include <memory>
#include <string>

#include "base/comm_log.h"
#include "base/command_list.h"
#include "base/file_digest.h"
#include "base/text.h"
#include "base/timestamp.h"
#include "db/kestrov_sql.h"
#include "link/dialogue.h"
#include "platform/files.h"
#include "platform/interrupt.h"
#include "presentation/package.h"
#include "presentation/package_folder.h"
#include "presentation/presentation.h"
#include "presentation/time_control.h"

namespace kestrov {

namespace {

// The process ends here with `code`, without the run driver's closing steps. A terminal whose
// row already shows a committed write of this run would otherwise stay marked busy for good; the
// row then shows `code` as the run's status.
int EndEarly(RunContext& ctx, int code) {
  SQL_EndMarkIfCommitted(ctx, ctx.terminalName, RowTimestamp(), code, ctx.progressPercent);
  ctx.endedEarly = true;
  ctx.resultCode = code;
  return code;
}

// A package that could not be built ends the run at once, with the log line of its kind; one
// whose archiver a stop request ended ends as every stopped run does (status, end mark, closing
// log line by the run driver).
int PackageFailed(RunContext& ctx, const char* logFormat, int code) {
  WriteCommLog(ctx.log, Format(logFormat, code));
  if (code == platform::kNetInterrupted && platform::InterruptRequested()) {
    WriteFailureStatus(ctx, code);
    ctx.resultCode = code;
    return code;
  }
  return EndEarly(ctx, code);
}

// The announcement of one file: "<word> BEGIN TYP=<t> \"<name>\" <size> /C:<digest>", the digest
// taken over `name` and the file's bytes.
std::string BeginEntry(const RunContext& ctx, const char* word, const std::string& name,
                       const std::string& digestPath) {
  const long long size = FileSizeBin(platform::NativePath(ctx.transferPath));
  const std::string digest = FileDigest(digestPath, name);
  return std::string("200") + word + " BEGIN TYP=" + ctx.typText + " \"" + name + "\" " +
         std::to_string(size) + " /C:" + digest;
}

}  // namespace

int DownloadPresentation(RunContext& ctx) {
  CommandListDestroy(ctx.commandList);
  ctx.commandIndex = 0;

  WriteCommLog(ctx.log, Format("-->Download Kundendesign Typ %d", ctx.typ));
  WriteCommLog(ctx.log, "            Profile : " + ctx.profile);
  WriteCommLog(ctx.log, "----------- SFile : " + ctx.sourcePath);
  WriteCommLog(ctx.log, "            SFilePatch : " + ctx.sourceDirectory);
  WriteCommLog(ctx.log, "            SFileName : " + ctx.sourceFileName);
  WriteCommLog(ctx.log, "----------- ExcName : " + ctx.sourceBaseName);

  ValidityWindow window;
  int found = SQL_Select_Profil(ctx, ctx.profile, ctx.typ, window.startDate, window.endDate,
                                window.startTime, window.endTime, window.dayCount, window.mode);
  if (found != 0) {
    if (found == 1403) {
      Print("Profil in Datenbank nicht gefunden \n");
    } else {
      Print(Format("Fehler beim Lesen der Profildaten : %d\n", found));
    }
    WriteCommLog(ctx.log, "Profil in Datenbank nicht gefunden --> Abbruch");
    return EndEarly(ctx, found);
  }
  if (window.endTime.empty()) window.endTime = "2359";
  // A window that is already running is sent from yesterday on; when the entry is not running
  // the values stay as read.
  SQL_Select_Restlaufzeit(ctx, ctx.profile, ctx.typ, window.startDate, window.dayCount);
  ApplyTwoYearRule(window);
  int weekday = WeekdayOfDate(window.startDate);
  if (weekday == 0) weekday = 7;

  const bool sendsModule = ctx.typ >= 3 && ctx.typ <= 7;
  const bool sendsPackage = ctx.typ == 2 || (ctx.typ >= 5 && ctx.typ <= 7);
  // The package is built in a folder of this run's own and sent from there; the folder goes
  // when this call returns, however it returns.
  std::unique_ptr<PackageFolder> folder;
  if (sendsPackage) folder = std::make_unique<PackageFolder>(ctx.sourceDirectory);
  if (ctx.typ == 2) {
    ctx.sourceBaseName = "*none";
    int built = folder->made() ? BuildLogoPackage(ctx, *folder) : kPackageFileUnwritable;
    if (built != 0) return PackageFailed(ctx, "Logo-Prf konnte nicht erzeugt werden: %d", built);
  } else if (ctx.typ == 3 || ctx.typ == 4) {
    ctx.transferPath = ctx.sourceDirectory + ctx.sourceFileName;
  } else {
    int built = folder->made() ? BuildPresentationPackage(ctx, *folder) : kPackageFileUnwritable;
    if (built != 0) return PackageFailed(ctx, "Profile konnte nicht erzeugt werden: %d", built);
  }

  WriteCommLog(ctx.log, Format("Anzahl Tage: %d", window.dayCount + 1));
  const std::string timeControl =
      TimeControlText(ctx.typText, ctx.sourceBaseName, ctx.profile, window, weekday);

  Verbose(ctx, "Befehlsfolge festlegen.\n");
  AppendSupervisorLogin(ctx);
  ctx.commandIndex = 0;

  if (sendsModule) {
    CommandListAppend(ctx.commandList,
                      "200QRYEXC TYP=" + ctx.typText + " " + ctx.sourceFileName);
    int query = RunDialogue(ctx, false);
    if (query == 0) {
      ctx.progressPercent = 100;
      SQL_Update_TrmStatus(ctx, ctx.terminalName, RowTimestamp(), 0, 100);
      WriteCommLog(ctx.log, "   Modul im Terminal bereits vorhanden!");
      Verbose(ctx, "Modul im Terminal bereits vorhanden! \n");
    } else if (query == 551) {
      ctx.transferPath = ctx.sourceDirectory + ctx.sourceFileName;
      CommandListAppend(ctx.commandList, "200");
      CommandListAppend(ctx.commandList, BeginEntry(ctx, "DOWNLOADEXC", ctx.sourceFileName,
                                                    ctx.sourcePath));
      CommandListAppend(ctx.commandList, "250DOWNLOADEXC END ");
      RunDialogue(ctx, true);
    }
  }

  if (sendsPackage) {
    const std::string packageName = ctx.profile + ".prf";
    ctx.transferPath = folder->Package();
    if (ctx.typ != 2) CommandListAppend(ctx.commandList, "200");
    CommandListAppend(ctx.commandList,
                      BeginEntry(ctx, "DOWNLOADPRF", packageName, ctx.transferPath));
    CommandListAppend(ctx.commandList, "250DOWNLOADPRF END ");
    RunDialogue(ctx, ctx.typ != 2);
  }

  WriteCommLog(ctx.log, "   Laden der Zeitsteuerung");
  CommandListAppend(ctx.commandList, "200");
  CommandListAppend(ctx.commandList, "200TIMECTRL " + CheckedFrame(timeControl));
  const int result = RunDialogue(ctx, true);

  WriteCommLog(ctx.log, "------------------------- \n");
  return result;
}

}  // namespace kestrov
