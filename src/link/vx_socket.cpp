#include "link/vx_socket.h"
#include "driver/run_context.h"
namespace kestrov {
void VXSocketDeleter::operator()(VXSocket* socket) const { SocketDestroy(socket); }
VXSocket* SocketCreate(int* error) { *error = 0; return new VXSocket; }
int SocketDestroy(VXSocket* h) { delete h; return 0; }
int SocketSetAddress(VXSocket*, const std::string&) { return kWsaEinval; }
int SocketResolveHost(VXSocket*, const std::string&) { return 0; }
int SocketSetPort(VXSocket*, uint16_t) { return 0; }
int SocketSetTimeout(VXSocket*, int32_t) { return 0; }
int SocketConnect(VXSocket*) { return 0; }
int SocketClose(VXSocket*) { return 0; }
long SocketReceive(VXSocket*, char*, size_t, size_t) { return -1; }
long SocketSend(VXSocket*, const char*, size_t, bool) { return -1; }
int SocketLastError(const VXSocket*) { return kWsaEinval; }
}  // namespace kestrov
