#include <string>

#include "base/comm_log.h"
#include "base/text.h"
#include "base/timestamp.h"
#include "db/kestrov_sql.h"
#include "link/vx_socket.h"
#include "platform/files.h"
#include "presentation/presentation.h"

namespace kestrov {

namespace {

std::string Now() { return MakeTimestamp("yyyymmddhhminss", kLocalTime); }

void Verbose(const RunContext& ctx, std::string_view text) {
  if (ctx.verbose) Print(text);
}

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

// Opens a connection of its own for an entry, as the run driver opens the first. Returns 0, or
// the error after it has been logged and written with the end mark into the terminal's row.
int ConnectEntry(RunContext& ctx) {
  int error = 0;
  VXSocket* socket = SocketCreate(&error);
  if (socket == nullptr) {
    WriteCommLog(ctx, Format("Fehler beim Erzeugen Socket : %d", error));
    Verbose(ctx, Format("Socket-Error: %d\n", error));
  } else {
    ctx.terminalSocket = OwnSocket(socket);
    error = SocketResolveHost(socket, ctx.terminalName);
    if (error != 0) {
      Print("Terminal nicht gefunden!\n");
    } else {
      SocketSetPort(socket, kTerminalPort);
      error = SocketSetTimeout(socket, kTerminalTimeoutSeconds);
      if (error == 0) {
        Verbose(ctx, "Start Socket\n\n");
        if (SocketConnect(socket) != 0) {
          error = SocketLastError(socket);
          // No line end after this text: the next one follows on the same line, as it always has.
          Verbose(ctx, Format("SocketOpen-Error: %d", error));
        }
      }
    }
  }
  if (error == 0) return 0;
  WriteCommLog(ctx, Format("Socket-Error : %d", error));
  Verbose(ctx, Format("Socket-Error: %d\n", error));
  SQL_Update_TrmStatus(ctx, ctx.terminalName, Now(), error, 0);
  SQL_Update_TrmEnde(ctx, ctx.terminalName, Now());
  return error;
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
      if (!ctx.terminalSocket && ConnectEntry(ctx) != 0) {
        ctx.terminalSocket.reset();
        break;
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
