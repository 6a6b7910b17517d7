// MD5 (RFC 1321).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kestrov {

struct Md5Context {
  uint32_t state[4];
  uint32_t count[2];  // bits absorbed, low word first
  uint8_t buffer[64];
};

// Sets the RFC 1321 start values and a bit count of 0.
void Md5Init(Md5Context& ctx);
// Absorbs `length` bytes; any split of a message into updates gives the same digest. Whole
// blocks are transformed straight from `data` (no alignment needed); only a partial block is
// copied into the context.
void Md5Update(Md5Context& ctx, const void* data, size_t length);
// Pads, absorbs the bit count and writes the 16 digest bytes; the context is cleared afterwards
// and must be started again with Md5Init before reuse.
void Md5Final(uint8_t digest[16], Md5Context& ctx);
// The RFC 1321 block transform of one 64-byte block into `state`.
void Md5Transform(uint32_t state[4], const uint8_t block[64]);

// Appends each byte as two lower-case hex digits.
void DigestToHex(const uint8_t* bytes, size_t count, std::string& text);

// The MD5 of `data` as 32 lower-case hex digits.
std::string Md5Hex(std::string_view data);

}  // namespace kestrov
