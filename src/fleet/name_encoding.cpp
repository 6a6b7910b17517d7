/*
 * Converts terminal names between single Windows-1252 bytes, Unicode code points and UTF-8.
 * Windows1252ToUtf8 and NameForReport give the UTF-8 that reports show. AppendInEncoding writes a
 * decoded code point in the form runs take. DecodeUtf8 reads one character, and IsUtf8 repeats it
 * across a string. The only shared state is the constant table for bytes 0x80 to 0x9F, which is
 * read in both directions.
 */
#include "fleet/name_encoding.h"

namespace kestrov::fleet {

namespace {

// Unicode of the Windows-1252 bytes 0x80 to 0x9F; 0 for the five the code page leaves out.
constexpr char16_t kHighControls[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Picks one to four bytes by the code point's range. For example, 0xFC is below 0x800, so it
// becomes 0xC3 (0xC0 | 3) followed by 0xBC (0x80 | 0x3C).
void AppendUtf8(std::string& out, char32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

}  // namespace

std::string Windows1252ToUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 8);
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      out += c;
    } else if (byte < 0xA0) {
      // Bytes 0x80 to 0x9F go through the table, and an entry of zero becomes U+FFFD. Bytes from
      // 0xA0 up equal their code point.
      const char16_t mapped = kHighControls[byte - 0x80];
      AppendUtf8(out, mapped != 0 ? mapped : 0xFFFD);
    } else {
      AppendUtf8(out, byte);
    }
  }
  return out;
}

bool AppendInEncoding(std::string& out, char32_t code, NameEncoding encoding) {
  if (encoding == NameEncoding::kBytes) {
    AppendUtf8(out, code);
    return true;
  }
  if (code < 0x80 || (code >= 0xA0 && code <= 0xFF)) {
    out += static_cast<char>(code);
    return true;
  }
  // Reverse lookup in the same table. Zero entries are skipped, so no unused byte can be produced.
  for (int i = 0; i < 32; ++i) {
    if (kHighControls[i] != 0 && kHighControls[i] == code) {
      out += static_cast<char>(0x80 + i);
      return true;
    }
  }
  out += '?';
  return false;
}

// at must be inside text. The lead byte sets the length and the smallest code that length may
// carry, which is how overlong forms are rejected: C0 AF yields 0x2F, below 0x80.
std::optional<std::pair<char32_t, std::size_t>> DecodeUtf8(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  if (lead < 0x80) return std::make_pair(static_cast<char32_t>(lead), std::size_t{1});
  std::size_t length;
  char32_t code;
  char32_t minimum;
  if ((lead & 0xE0) == 0xC0) {
    length = 2, code = lead & 0x1F, minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, code = lead & 0x0F, minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, code = lead & 0x07, minimum = 0x10000;
  } else {
    return std::nullopt;
  }
  // A sequence cut off by the end of text is rejected before any continuation byte is read.
  if (at + length > text.size()) return std::nullopt;
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[at + i]);
    if ((next & 0xC0) != 0x80) return std::nullopt;
    code = (code << 6) | (next & 0x3F);
  }
  if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return std::nullopt;
  return std::make_pair(code, length);
}

bool IsUtf8(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    const auto decoded = DecodeUtf8(bytes, i);
    if (!decoded) return false;
    i += decoded->second;
  }
  return true;
}

std::string NameForReport(std::string_view name, NameEncoding encoding) {
  // Under kBytes, valid UTF-8 passes unchanged. Everything else is read as Windows-1252, so the
  // result is always UTF-8.
  if (encoding == NameEncoding::kBytes && IsUtf8(name)) return std::string(name);
  return Windows1252ToUtf8(name);
}

}  // namespace kestrov::fleet
