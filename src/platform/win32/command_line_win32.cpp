#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "platform/command_line.h"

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

namespace {

constexpr UINT kWindows1252 = 1252;

// Converts without best fit: a character that Windows-1252 lacks becomes "?", and *lossy says so.
std::string ToWindows1252(const wchar_t* wide, bool* lossy) {
  *lossy = false;
  const int length = static_cast<int>(wcslen(wide));
  if (length == 0) return std::string();
  const char replacement = '?';
  BOOL usedReplacement = FALSE;
  int size = WideCharToMultiByte(kWindows1252, WC_NO_BEST_FIT_CHARS, wide, length, nullptr, 0,
                                 &replacement, &usedReplacement);
  if (size <= 0) {
    *lossy = true;
    return std::string(static_cast<size_t>(length), replacement);
  }
  std::string text(static_cast<size_t>(size), '\0');
  usedReplacement = FALSE;
  WideCharToMultiByte(kWindows1252, WC_NO_BEST_FIT_CHARS, wide, length, text.data(), size,
                      &replacement, &usedReplacement);
  *lossy = usedReplacement != FALSE;
  return text;
}

}  // namespace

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
