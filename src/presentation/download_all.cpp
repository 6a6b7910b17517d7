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

// An entry passed over for its name ends the list's result with this, as a rejected argument
// ends a run.
constexpr int kRefusedName = 1;

// A name from the list goes into terminal commands and log lines (no control character may end
// them) and, for the module, into a path inside the module folder (no separator may leave it).
bool UsableName(const std::string& profile, const std::string& module) {
  return !HasControlCharacter(profile) && !HasControlCharacter(module) &&
         module.find_first_of("/\\:") == std::string::npos && module != "." && module != "..";
}

}  // namespace

int DownloadAllCustomerDesigns(RunContext& ctx) {
  WriteCommLog(ctx.log, "--> Start Download alle Kundendesign");
  // What ends the list besides the cursor's close: a stop request, a connection that could not
  // be made, an entry passed over for its name.
  bool stopped = false;
  int listResult = 0;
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
        if (listResult == 0) {
          listResult = kRefusedName;
          ctx.resultNote = {kRefusedName, ResultCause::kListEntryRefused, std::string()};
        }
        continue;
      }
      ctx.typ = typ;
      ctx.profile = profile;
      ctx.sourceFileName = name;
      ctx.sourceBaseName = name;
      ctx.typText = Format("%d", typ);

      // The first entry uses the run driver's connection, every later one a connection of its
      // own; one that cannot be made ends the list with its error.
      if (!ctx.terminalSocket) {
        if (int error = ConnectTerminal(ctx)) {
          SQL_Update_TrmStatus(ctx, ctx.terminalName, RowTimestamp(), error, 0);
          SQL_Update_TrmEnde(ctx, ctx.terminalName, RowTimestamp());
          ctx.terminalSocket.reset();
          listResult = error;
          break;
        }
      }
      ModuleFolder folder{};
      if (FolderOf(typ, folder)) {
        ctx.sourceDirectory = platform::NativePath(folder.directory);
        ctx.sourceFileName = name + folder.extension;
        ctx.sourcePath = ctx.sourceDirectory + ctx.sourceFileName;
        WriteCommLog(ctx.log, Format("-- Download Kundendesign: %s in %s ",
                                     ctx.sourceFileName.c_str(), ctx.terminalName.c_str()));
        DownloadPresentation(ctx);
        // A presentation without its profile row or package has ended the run.
        if (ctx.endedEarly) return ctx.resultCode;
      } else {
        // The list never holds another kind; should one come, it is shown and passed over.
        Print("\nunbekannter Download Typ !!!\n");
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
  WriteCommLog(ctx.log, "--> Ende Download alle Kundendesign");
  if (stopped) return platform::kNetInterrupted;
  return listResult != 0 ? listResult : closed;
}

}  // namespace kestrov
