// Terminal names and the runs' console text between the installation's single-byte text
// (Windows-1252, on Windows the only text a run takes), Unicode lists and the UTF-8 of the report.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace kestrov::fleet {

// How this system's runs take a terminal name.
enum class NameEncoding {
  kBytes,        // POSIX: bytes as given; Unicode text as UTF-8
  kWindows1252,  // Windows: Windows-1252 bytes; Unicode text without look-alikes
};

#ifdef _WIN32
inline constexpr NameEncoding kRunNameEncoding = NameEncoding::kWindows1252;
#else
inline constexpr NameEncoding kRunNameEncoding = NameEncoding::kBytes;
#endif

// Windows-1252 bytes as UTF-8; the five bytes the code page leaves out become U+FFFD.
std::string Windows1252ToUtf8(std::string_view bytes);

// Appends `code` to `out` in the names' encoding. False when Windows-1252 has no byte for it
// ('?' is appended then, never a look-alike).
bool AppendInEncoding(std::string& out, char32_t code, NameEncoding encoding);

// The UTF-8 character at `at` of `text`: its code point and length in bytes, or nullopt for
// bytes that are no UTF-8 (overlong forms and surrogates included).
std::optional<std::pair<char32_t, std::size_t>> DecodeUtf8(std::string_view text, std::size_t at);

// Whether `bytes` is well-formed UTF-8 (no overlong forms, no surrogates).
bool IsUtf8(std::string_view bytes);

// A name as the report and the summary show it, in UTF-8: Windows-1252 names converted; on
// POSIX a name that is UTF-8 already stays as it is, any other is read as Windows-1252.
std::string NameForReport(std::string_view name, NameEncoding encoding = kRunNameEncoding);

}  // namespace kestrov::fleet
