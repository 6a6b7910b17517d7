// The cipher of the configuration file's values: Blowfish (64-bit blocks, 16 rounds) in codebook
// mode, keyed with the configuration key built into the program. A value is stored as upper-case
// hexadecimal text, 16 characters per block; each block's two 32-bit halves are read little-endian
// (the reference vectors of the cipher use big-endian halves, so they do not apply to the file
// directly). The plain text is zero-padded to whole blocks and ends at its first zero byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "config/blowfish_tables.h"

namespace kestrov {

inline constexpr size_t kCipherBlockBytes = 8;
inline constexpr size_t kCipherBlockHexChars = 16;

// One key schedule: the P-array followed by the S-boxes S0 to S3. Starts zeroed and wipes itself
// when it goes out of scope, so a schedule never outlives the value it was made for.
struct BlowfishState {
  uint32_t p[blowfish_tables::kPWords] = {};
  uint32_t s[blowfish_tables::kSBoxes][blowfish_tables::kSBoxWords] = {};

  BlowfishState() = default;
  ~BlowfishState();
  BlowfishState(const BlowfishState&) = delete;
  BlowfishState& operator=(const BlowfishState&) = delete;
};
static_assert(sizeof(BlowfishState) == 4168, "the key schedule is 18 + 1024 words, no padding");

// Overwrites `size` bytes with zeros in a way the compiler may not drop as a dead store.
void SecureWipe(void* data, size_t size);
// Overwrites the text's bytes with zeros, then empties it.
void SecureWipe(std::string& text);
void SecureWipe(BlowfishState& state);

// The round function.
uint32_t BlowfishF(const BlowfishState& state, uint32_t x);
// Enciphers / deciphers one block, given as its two halves, in place.
void BlowfishEncrypt(const BlowfishState& state, uint32_t& left, uint32_t& right);
void BlowfishDecrypt(const BlowfishState& state, uint32_t& left, uint32_t& right);
// The standard key schedule with the key's bytes (used cyclically; only the first 72 count).
// An empty key leaves the initial P-array as it is instead of cycling through nothing.
void BlowfishInit(BlowfishState& state, std::string_view key);

// Turns text.size() hexadecimal characters into text.size() / 2 bytes at `out` (an odd last
// character is ignored). Only '0'-'9' and 'A'-'F' are digits of this format: every other
// character c counts as c - 48, so a lower-case 'a' counts as 49; each byte keeps the low 8 bits.
void HexToBin(std::string_view text, uint8_t* out);

// Deciphers an enciphered value with `key` (taken up to its first zero byte). `out` receives
// 8 bytes per started block of 16 characters; read up to its first zero byte it is the plain
// value. A last block shorter than 16 characters is completed with '0' digits (such texts are not
// written by any writer of the file; this only keeps the reading inside the text). An empty text
// gives an empty `out`. The key schedule is wiped before returning. Always returns 1.
int DecryptValue(std::string_view enciphered, std::string& out, std::string_view key);
// The same, running the key schedule in the caller's `state`, which is left all zero.
int DecryptValue(std::string_view enciphered, std::string& out, std::string_view key,
                 BlowfishState& state);
// The same with a schedule that BlowfishInit has already set up, for callers that decipher
// several values with one key; the schedule is only read, and wiping it is the caller's part.
int DecryptValue(std::string_view enciphered, std::string& out, const BlowfishState& schedule);

// The writer's side: pads `plain` with zero bytes to whole blocks (at least one, so that an empty
// value is still a well-formed text) and enciphers it with `key` into upper-case hexadecimal text.
// A zero byte inside `plain` would end the value when it is read back; callers reject such values.
std::string EncryptValue(std::string_view plain, std::string_view key);

}  // namespace kestrov
