/*
 * Converts between UTF-16 and code page 1252, each direction in two calls: the first, with no
 * buffer, returns the needed size, and the second fills a string of exactly that size.
 */
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "platform/win32/windows1252.h"

namespace kestrov::platform {

namespace {
constexpr UINT kWindows1252 = 1252;
}  // namespace

std::string ToWindows1252(std::wstring_view wide, bool* lossy) {
  *lossy = false;
  const int length = static_cast<int>(wide.size());
  if (length == 0) return std::string();
  const char replacement = '?';
  BOOL usedReplacement = FALSE;
  int size = WideCharToMultiByte(kWindows1252, WC_NO_BEST_FIT_CHARS, wide.data(), length, nullptr,
                                 0, &replacement, &usedReplacement);
  // If even sizing fails, the whole input is reported lossy and one '?' stands in for each UTF-16
  // unit.
  if (size <= 0) {
    *lossy = true;
    return std::string(static_cast<size_t>(length), replacement);
  }
  std::string text(static_cast<size_t>(size), '\0');
  // Reset so that the flag reflects only the converting call.
  usedReplacement = FALSE;
  WideCharToMultiByte(kWindows1252, WC_NO_BEST_FIT_CHARS, wide.data(), length, text.data(), size,
                      &replacement, &usedReplacement);
  *lossy = usedReplacement != FALSE;
  return text;
}

std::wstring FromWindows1252(std::string_view text) {
  const int length = static_cast<int>(text.size());
  if (length == 0) return std::wstring();
  const int size = MultiByteToWideChar(kWindows1252, 0, text.data(), length, nullptr, 0);
  // A failed sizing yields an empty string, which cannot be told apart from empty input.
  if (size <= 0) return std::wstring();
  std::wstring wide(static_cast<size_t>(size), L'\0');
  MultiByteToWideChar(kWindows1252, 0, text.data(), length, wide.data(), size);
  return wide;
}

}  // namespace kestrov::platform
