#include <string>

#include "base/comm_log.h"
#include "base/text.h"
#include "base/timestamp.h"
#include "db/kestrov_sql.h"
#include "link/terminal_connection.h"
#include "platform/files.h"
#include "platform/interrupt.h"
#include "presentation/presentation.h"

namespace kestrov {

namespace {

struct ModuleFolder {
  const char* directory;  // an installation path, relative to the working directory
  const char* extension;
};

// Where the installation keeps the modules of each presentation kind.
bool FolderOf(int typ, ModuleFolder& folder) {
  switch (typ) {
    case 2:
      folder = {"..\\..\\zusatzmodule\\kundendesign\\", ".bmp"};
      return true;
    case 3:
      folder = {"..\\..\\zusatzmodule\\internepraesentationen\\", ".exc"};
      return true;
    case 4:
      folder = {"..\\..\\zusatzmodule\\externepraesentationen\\", ".exc"};
      return true;
    case 5:
      folder = {"..\\..\\zusatzmodule\\welcomeboard\\", ".exc"};
      return true;
    case 6:
      folder = {"..\\..\\zusatzmodule\\newsboard\\", ".exc"};
      return true;
    case 7:
      folder = {"..\\..\\zusatzmodule\\ticker\\", ".exc"};
      return true;
    default:
      return false;
  }
}

// An entry passed over (for its name, or an unknown kind) fails with this, as a rejected
// argument ends a run.
constexpr int kPassedOver = 1;

// A name from the list goes into terminal commands and log lines (no control character may end
// them, and no '"' the terminal's quoted names cannot carry) and, for the module, into a path
// inside the module folder (no separator may leave it). A name Windows takes for a device (the
// module's, or the last part of the profile's) would open the device: it is refused on every
// system alike.
bool UsableName(const std::string& profile, const std::string& module) {
  return !HasControlCharacter(profile) && !HasControlCharacter(module) &&
         profile.find('"') == std::string::npos && module.find('"') == std::string::npos &&
         module.find_first_of("/\\:") == std::string::npos && module != "." && module != ".." &&
         !IsDeviceName(module) && !IsDeviceName(LastNamePart(profile));
}

// The first entry that failed: what the run ends with, and what the log's closing lines name.
struct FirstFailure {
  int code = 0;
  std::string entry;  // the entry as the log names it

  void Note(int entryCode, const std::string& entryName) {
    if (code != 0 || entryCode == 0) return;
    code = entryCode;
    entry = entryName;
  }
};

}  // namespace

int DownloadAllCustomerDesigns(RunContext& ctx) {
  WriteCommLog(ctx.log, "--> Start Download alle Kundendesign");
  bool stopped = false;
  FirstFailure first;
  const int opened = SQL_Open_Dnllst(ctx, ctx.terminalName);
  if (opened != 0) {
    WriteCommLog(ctx.log, Format("Fehler beim SQL_Open_Dnllst : %d, RC", opened));
  } else {
    while (true) {
      int16_t typ = 0;
      std::string profile;
      std::string name;
      if (SQL_Fetch_Dnllst(ctx, typ, profile, name) != 0) break;
      if (!UsableName(profile, name)) {
        WriteCommLog(ctx.log, "-- Name in Downloadliste ungueltig: " + LogSafe(profile) + " / " +
                                  LogSafe(name) + " --> nicht geladen");
        if (first.code == 0)
          ctx.resultNote = {kPassedOver, ResultCause::kListEntryRefused, std::string()};
        first.Note(kPassedOver, LogSafe(profile));
        continue;
      }
      ctx.typ = typ;
      ctx.profile = profile;
      ctx.sourceFileName = name;
      ctx.sourceBaseName = name;
      ctx.typText = Format("%d", typ);
      // Each entry's own failure, not one an earlier entry left in the row.
      ctx.rowStatus = 0;

      // The first entry uses the run driver's connection, every later one a connection of its
      // own; one that cannot be made ends the list with its error.
      if (!ctx.terminalSocket) {
        if (int error = ConnectTerminal(ctx)) {
          SQL_Update_TrmStatus(ctx, ctx.terminalName, RowTimestamp(), error, 0);
          SQL_Update_TrmEnde(ctx, ctx.terminalName, RowTimestamp());
          ctx.terminalSocket.reset();
          first.Note(error, profile);
          break;
        }
      }
      ModuleFolder folder{};
      if (FolderOf(typ, folder)) {
        ctx.sourceDirectory = platform::NativePath(folder.directory);
        ctx.sourceFileName = name + folder.extension;
        ctx.sourcePath = ctx.sourceDirectory + ctx.sourceFileName;
        WriteCommLog(ctx.log, Format("-- Download Kundendesign: %s in %s ", ctx.sourceFileName.c_str(),
                                 ctx.terminalName.c_str()));
        const int loaded = DownloadPresentation(ctx);
        // A presentation without its profile row or package has ended the run.
        if (ctx.endedAtOnce) return ctx.resultCode;
        first.Note(loaded, ctx.sourceFileName);
      } else {
        // The list never holds another kind; should one come, it is shown and passed over.
        Print("\nunbekannter Download Typ !!!\n");
        first.Note(kPassedOver, LogSafe(profile));
      }
      ctx.terminalSocket.reset();
      // A stop request ends the list; the entry it stopped has written its status.
      if (platform::InterruptRequested()) {
        stopped = true;
        break;
      }
    }
  }
  const int closed = SQL_Close_Dnllst(ctx);
  int result = closed;
  if (stopped) {
    result = platform::kNetInterrupted;
  } else if (first.code != 0) {
    WriteCommLog(ctx.log, Format("-- erster Fehler: %s in %s : %d", first.entry.c_str(),
                             ctx.terminalName.c_str(), first.code));
    result = first.code;
  }
  WriteCommLog(ctx.log, "--> Ende Download alle Kundendesign");
  return result;
}

}  // namespace kestrov
