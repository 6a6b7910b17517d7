#include "link/terminal_connection.h"

#include "base/comm_log.h"
#include "base/text.h"
#include "link/vx_socket.h"

namespace kestrov {

namespace {

int Opened(RunContext& ctx) {
  int error = 0;
  VXSocket* socket = SocketCreate(&error);
  if (socket == nullptr) {
    WriteCommLog(ctx.log, Format("Fehler beim Erzeugen Socket : %d", error));
    Verbose(ctx, Format("Socket-Error: %d\n", error));
    return error;
  }
  ctx.terminalSocket = OwnSocket(socket);
  error = SocketResolveHost(socket, ctx.terminalName);
  if (error != 0) {
    Print("Terminal nicht gefunden!\n");
    return error;
  }
  SocketSetPort(socket, kTerminalPort);
  error = SocketSetTimeout(socket, kTerminalTimeoutSeconds);
  if (error != 0) return error;
  Verbose(ctx, "Start Socket\n\n");
  if (SocketConnect(socket) != 0) {
    error = SocketLastError(socket);
    // The closing line names where the connection went: a host name may resolve elsewhere than
    // the operator expects.
    ctx.resultNote = {error, ResultCause::kCodeOnly, SocketTargetText(socket)};
    // No line end on purpose: with the debug flag this text and the "Socket-Error: %d" that
    // follows share one line of the trace.
    Verbose(ctx, Format("SocketOpen-Error: %d", error));
    return error;
  }
  return 0;
}

}  // namespace

int ConnectTerminal(RunContext& ctx) {
  const int error = Opened(ctx);
  if (error != 0) {
    WriteCommLog(ctx.log, Format("Socket-Error : %d", error));
    Verbose(ctx, Format("Socket-Error: %d\n", error));
  }
  return error;
}

}  // namespace kestrov
