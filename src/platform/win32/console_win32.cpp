#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "platform/console.h"

namespace kestrov::platform {

// A console handle has a console mode; a pipe, a file or NUL (which _isatty would call a
// character device, hence a terminal) has none.
bool StandardErrorIsTerminal() {
  HANDLE handle = ::GetStdHandle(STD_ERROR_HANDLE);
  DWORD mode = 0;
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && ::GetConsoleMode(handle, &mode);
}

}  // namespace kestrov::platform
