// MD5 (RFC 1321).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kestrov {

struct Md5Context {
  uint32_t state[4];
  uint32_t count[2];  // bits absorbed, low word first
  uint8_t buffer[64];
};

void Md5Init(Md5Context& ctx);
void Md5Update(Md5Context& ctx, const void* data, size_t length);
void Md5Final(uint8_t digest[16], Md5Context& ctx);
void Md5Transform(uint32_t state[4], const uint8_t block[64]);

// Appends each byte as two lower-case hex digits.
void DigestToHex(const uint8_t* bytes, size_t count, std::string& text);

}  // namespace kestrov
