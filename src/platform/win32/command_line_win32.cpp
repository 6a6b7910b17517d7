#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "platform/command_line.h"
#include "platform/win32/windows1252.h"

#if defined(__MINGW32__)
// The C runtime's (msvcrt's) wide counterpart of the splitting that produced argv; mingw-w64
// declares it only in its internal headers.
struct _startupinfo {
  int newmode;
};
extern "C" {
__declspec(dllimport) int __cdecl __wgetmainargs(int* argc, wchar_t*** argv, wchar_t*** env,
                                                 int expandWildcards, _startupinfo* info);
extern int _dowildcard;  // whether the runtime expanded wildcards into argv
}
#else
#include <shellapi.h>
#pragma comment(lib, "shell32.lib")
#endif

namespace kestrov::platform {

ProgramArguments ReadProgramArguments(int argc, char** argv) {
  ProgramArguments arguments;
  int count = 0;
  wchar_t** wide = nullptr;
#if defined(__MINGW32__)
  wchar_t** environment = nullptr;
  _startupinfo info{0};
  if (__wgetmainargs(&count, &wide, &environment, _dowildcard, &info) != 0) wide = nullptr;
#else
  wide = CommandLineToArgvW(GetCommandLineW(), &count);
#endif
  if (wide == nullptr || count <= 0) {
    for (int i = 0; i < argc; ++i) arguments.values.emplace_back(argv[i]);
    arguments.lossy.assign(arguments.values.size(), false);
    return arguments;
  }
  for (int i = 0; i < count; ++i) {
    bool lossy = false;
    arguments.values.push_back(ToWindows1252(wide[i], &lossy));
    arguments.lossy.push_back(lossy);
  }
#if !defined(__MINGW32__)
  LocalFree(wide);
#endif
  return arguments;
}

void KeepRunningWithoutConsoleReader() {}

}  // namespace kestrov::platform
