#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <vector>

#include "platform/console.h"

namespace kestrov::platform {

std::string ThisProgramPath() {
  std::vector<char> buffer(MAX_PATH);
  while (true) {
    const DWORD length =
        ::GetModuleFileNameA(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return std::string();
    if (length < buffer.size()) return std::string(buffer.data(), length);
    buffer.resize(buffer.size() * 2);  // cut off: try again with room
  }
}

bool StandardErrorIsConsole() {
  DWORD mode = 0;
  return ::GetConsoleMode(::GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

long ThisProcessId() { return static_cast<long>(::GetCurrentProcessId()); }

}  // namespace kestrov::platform
