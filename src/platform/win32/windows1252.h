// Between the system's UTF-16 and the installation's Windows-1252 text, inside the Windows seam.
#pragma once

#include <string>
#include <string_view>

namespace kestrov::platform {

// Converts without best fit: a character that Windows-1252 lacks becomes "?", and *lossy says so.
std::string ToWindows1252(std::wstring_view wide, bool* lossy);

// Windows-1252 text as UTF-16 (every byte has its character; the five bytes the code page leaves
// out keep theirs too, as the system converts them).
std::wstring FromWindows1252(std::string_view text);

}  // namespace kestrov::platform
