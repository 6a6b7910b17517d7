#include <string>

#include "base/comm_log.h"
#include "base/text.h"
#include "base/timestamp.h"
#include "db/kestrov_sql.h"
#include "link/terminal_connection.h"
#include "platform/files.h"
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


}  // namespace

int DownloadAllCustomerDesigns(RunContext& ctx) {
  WriteCommLog(ctx, "--> Start Download alle Kundendesign");
  const int opened = SQL_Open_Dnllst(ctx, ctx.terminalName);
  if (opened != 0) {
    WriteCommLog(ctx, Format("Fehler beim SQL_Open_Dnllst : %d, RC", opened));
  } else {
    while (true) {
      int16_t typ = 0;
      std::string profile;
      std::string name;
      if (SQL_Fetch_Dnllst(ctx, typ, profile, name) != 0) break;
      ctx.typ = typ;
      ctx.profile = profile;
      ctx.sourceFileName = name;
      ctx.sourceBaseName = name;
      ctx.typText = Format("%d", typ);

      // The first entry uses the run driver's connection, every later one a connection of its
      // own; one that cannot be made ends the list.
      if (!ctx.terminalSocket) {
        if (int error = ConnectTerminal(ctx)) {
          SQL_Update_TrmStatus(ctx, ctx.terminalName, RowTimestamp(), error, 0);
          SQL_Update_TrmEnde(ctx, ctx.terminalName, RowTimestamp());
          ctx.terminalSocket.reset();
          break;
        }
      }
      ModuleFolder folder{};
      if (FolderOf(typ, folder)) {
        ctx.sourceDirectory = platform::NativePath(folder.directory);
        ctx.sourceFileName = name + folder.extension;
        ctx.sourcePath = ctx.sourceDirectory + ctx.sourceFileName;
        WriteCommLog(ctx, Format("-- Download Kundendesign: %s in %s ", ctx.sourceFileName.c_str(),
                                 ctx.terminalName.c_str()));
        DownloadPresentation(ctx);
        // A presentation without its profile row or package has ended the run.
        if (ctx.endedEarly) return ctx.resultCode;
      } else {
        // The list never holds another kind; should one come, it is shown and passed over.
        Print("\nunbekannter Download Typ !!!\n");
      }
      ctx.terminalSocket.reset();
    }
  }
  const int closed = SQL_Close_Dnllst(ctx);
  WriteCommLog(ctx, "--> Ende Download alle Kundendesign");
  return closed;
}

}  // namespace kestrov
