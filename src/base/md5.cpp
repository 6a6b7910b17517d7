/*
 * Computes MD5 digests. Md5Init sets the chaining state and bit count, Md5Update gathers bytes
 * into 64-byte blocks and runs the block transform on every whole block, and Md5Final pads the
 * message, appends its bit count and writes the 16 digest bytes. Calls go Init, any number of
 * Updates, then Final. Final zeroes the context, so Init must run again before the context is
 * reused. DigestToHex and Md5Hex turn digests into lower-case hex text, and every word is read and
 * written little-endian whatever the host's byte order.
 */
#include "base/md5.h"

#include <bit>
#include <cstring>

namespace kestrov {

namespace {

// Reads four bytes as a little-endian word, so bytes 01 02 03 04 give 0x04030201. A little-endian
// host gets this straight from memcpy; any other host builds it byte by byte, so every host gets
// the same value.
inline uint32_t LoadLe32(const uint8_t* p) {
  if constexpr (std::endian::native == std::endian::little) {
    uint32_t v;
    std::memcpy(&v, p, 4);  // one unaligned load on the usual targets
    return v;
  } else {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
  }
}

// Writes the least significant byte first, the mirror of LoadLe32, and does so on any host.
inline void StoreLe32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

// The round functions are arranged so that the part not involving b (the word computed by the
// previous step) can be evaluated early; only the last operation waits for b. The step adds the
// message word and the constant first for the same reason.
#define KESTROV_MD5_STEP_F(a, b, c, d, x, t, s) \
  a += (x) + (t);                               \
  a += (d) ^ ((b) & ((c) ^ (d)));               \
  a = std::rotl(a, s) + (b)

// G(b,c,d) = (b & d) | (c & ~d); the two terms never share a bit, so they can be added.
#define KESTROV_MD5_STEP_G(a, b, c, d, x, t, s) \
  a += (x) + (t);                               \
  a += (c) & ~(d);                              \
  a += (b) & (d);                               \
  a = std::rotl(a, s) + (b)

// H is a three-way xor, grouped so that c ^ d can be formed before b is known.
#define KESTROV_MD5_STEP_H(a, b, c, d, x, t, s) \
  a += (x) + (t);                               \
  a += (b) ^ ((c) ^ (d));                       \
  a = std::rotl(a, s) + (b)

// I(b,c,d) is c ^ (b | ~d); ~d is ready before b arrives.
#define KESTROV_MD5_STEP_I(a, b, c, d, x, t, s) \
  a += (x) + (t);                               \
  a += (c) ^ ((b) | ~(d));                      \
  a = std::rotl(a, s) + (b)

// Runs the block transform over `blocks` consecutive 64-byte blocks, keeping the state in
// registers between blocks.
void TransformBlocks(uint32_t state[4], const uint8_t* p, size_t blocks) {
  // The chaining values live in locals across all blocks and go back to state only once, after the
  // last block.
  uint32_t a0 = state[0];
  uint32_t b0 = state[1];
  uint32_t c0 = state[2];
  uint32_t d0 = state[3];
  for (; blocks > 0; --blocks, p += 64) {
    const uint32_t x0 = LoadLe32(p + 0), x1 = LoadLe32(p + 4), x2 = LoadLe32(p + 8),
                   x3 = LoadLe32(p + 12), x4 = LoadLe32(p + 16), x5 = LoadLe32(p + 20),
                   x6 = LoadLe32(p + 24), x7 = LoadLe32(p + 28), x8 = LoadLe32(p + 32),
                   x9 = LoadLe32(p + 36), x10 = LoadLe32(p + 40), x11 = LoadLe32(p + 44),
                   x12 = LoadLe32(p + 48), x13 = LoadLe32(p + 52), x14 = LoadLe32(p + 56),
                   x15 = LoadLe32(p + 60);
    // The working copy is changed by the 64 steps, while a0..d0 keep the values that the block's
    // result is added to at the end.
    uint32_t a = a0, b = b0, c = c0, d = d0;

    // Round one takes the message words in order 0..15 with shifts 7, 12, 17 and 22, and each step
    // rotates the roles of a, b, c and d.
    KESTROV_MD5_STEP_F(a, b, c, d, x0, 0xd76aa478, 7);
    KESTROV_MD5_STEP_F(d, a, b, c, x1, 0xe8c7b756, 12);
    KESTROV_MD5_STEP_F(c, d, a, b, x2, 0x242070db, 17);
    KESTROV_MD5_STEP_F(b, c, d, a, x3, 0xc1bdceee, 22);
    KESTROV_MD5_STEP_F(a, b, c, d, x4, 0xf57c0faf, 7);
    KESTROV_MD5_STEP_F(d, a, b, c, x5, 0x4787c62a, 12);
    KESTROV_MD5_STEP_F(c, d, a, b, x6, 0xa8304613, 17);
    KESTROV_MD5_STEP_F(b, c, d, a, x7, 0xfd469501, 22);
    KESTROV_MD5_STEP_F(a, b, c, d, x8, 0x698098d8, 7);
    KESTROV_MD5_STEP_F(d, a, b, c, x9, 0x8b44f7af, 12);
    KESTROV_MD5_STEP_F(c, d, a, b, x10, 0xffff5bb1, 17);
    KESTROV_MD5_STEP_F(b, c, d, a, x11, 0x895cd7be, 22);
    KESTROV_MD5_STEP_F(a, b, c, d, x12, 0x6b901122, 7);
    KESTROV_MD5_STEP_F(d, a, b, c, x13, 0xfd987193, 12);
    KESTROV_MD5_STEP_F(c, d, a, b, x14, 0xa679438e, 17);
    KESTROV_MD5_STEP_F(b, c, d, a, x15, 0x49b40821, 22);

    // Round two takes word (1 + 5i) mod 16 for step i, with shifts 5, 9, 14 and 20; step 1, for
    // example, takes x6.
    KESTROV_MD5_STEP_G(a, b, c, d, x1, 0xf61e2562, 5);
    KESTROV_MD5_STEP_G(d, a, b, c, x6, 0xc040b340, 9);
    KESTROV_MD5_STEP_G(c, d, a, b, x11, 0x265e5a51, 14);
    KESTROV_MD5_STEP_G(b, c, d, a, x0, 0xe9b6c7aa, 20);
    KESTROV_MD5_STEP_G(a, b, c, d, x5, 0xd62f105d, 5);
    KESTROV_MD5_STEP_G(d, a, b, c, x10, 0x02441453, 9);
    KESTROV_MD5_STEP_G(c, d, a, b, x15, 0xd8a1e681, 14);
    KESTROV_MD5_STEP_G(b, c, d, a, x4, 0xe7d3fbc8, 20);
    KESTROV_MD5_STEP_G(a, b, c, d, x9, 0x21e1cde6, 5);
    KESTROV_MD5_STEP_G(d, a, b, c, x14, 0xc33707d6, 9);
    KESTROV_MD5_STEP_G(c, d, a, b, x3, 0xf4d50d87, 14);
    KESTROV_MD5_STEP_G(b, c, d, a, x8, 0x455a14ed, 20);
    KESTROV_MD5_STEP_G(a, b, c, d, x13, 0xa9e3e905, 5);
    KESTROV_MD5_STEP_G(d, a, b, c, x2, 0xfcefa3f8, 9);
    KESTROV_MD5_STEP_G(c, d, a, b, x7, 0x676f02d9, 14);
    KESTROV_MD5_STEP_G(b, c, d, a, x12, 0x8d2a4c8a, 20);

    // Round three takes word (5 + 3i) mod 16, with shifts 4, 11, 16 and 23.
    KESTROV_MD5_STEP_H(a, b, c, d, x5, 0xfffa3942, 4);
    KESTROV_MD5_STEP_H(d, a, b, c, x8, 0x8771f681, 11);
    KESTROV_MD5_STEP_H(c, d, a, b, x11, 0x6d9d6122, 16);
    KESTROV_MD5_STEP_H(b, c, d, a, x14, 0xfde5380c, 23);
    KESTROV_MD5_STEP_H(a, b, c, d, x1, 0xa4beea44, 4);
    KESTROV_MD5_STEP_H(d, a, b, c, x4, 0x4bdecfa9, 11);
    KESTROV_MD5_STEP_H(c, d, a, b, x7, 0xf6bb4b60, 16);
    KESTROV_MD5_STEP_H(b, c, d, a, x10, 0xbebfbc70, 23);
    KESTROV_MD5_STEP_H(a, b, c, d, x13, 0x289b7ec6, 4);
    KESTROV_MD5_STEP_H(d, a, b, c, x0, 0xeaa127fa, 11);
    KESTROV_MD5_STEP_H(c, d, a, b, x3, 0xd4ef3085, 16);
    KESTROV_MD5_STEP_H(b, c, d, a, x6, 0x04881d05, 23);
    KESTROV_MD5_STEP_H(a, b, c, d, x9, 0xd9d4d039, 4);
    KESTROV_MD5_STEP_H(d, a, b, c, x12, 0xe6db99e5, 11);
    KESTROV_MD5_STEP_H(c, d, a, b, x15, 0x1fa27cf8, 16);
    KESTROV_MD5_STEP_H(b, c, d, a, x2, 0xc4ac5665, 23);

    // Round four takes word 7i mod 16, with shifts 6, 10, 15 and 21.
    KESTROV_MD5_STEP_I(a, b, c, d, x0, 0xf4292244, 6);
    KESTROV_MD5_STEP_I(d, a, b, c, x7, 0x432aff97, 10);
    KESTROV_MD5_STEP_I(c, d, a, b, x14, 0xab9423a7, 15);
    KESTROV_MD5_STEP_I(b, c, d, a, x5, 0xfc93a039, 21);
    KESTROV_MD5_STEP_I(a, b, c, d, x12, 0x655b59c3, 6);
    KESTROV_MD5_STEP_I(d, a, b, c, x3, 0x8f0ccc92, 10);
    KESTROV_MD5_STEP_I(c, d, a, b, x10, 0xffeff47d, 15);
    KESTROV_MD5_STEP_I(b, c, d, a, x1, 0x85845dd1, 21);
    KESTROV_MD5_STEP_I(a, b, c, d, x8, 0x6fa87e4f, 6);
    KESTROV_MD5_STEP_I(d, a, b, c, x15, 0xfe2ce6e0, 10);
    KESTROV_MD5_STEP_I(c, d, a, b, x6, 0xa3014314, 15);
    KESTROV_MD5_STEP_I(b, c, d, a, x13, 0x4e0811a1, 21);
    KESTROV_MD5_STEP_I(a, b, c, d, x4, 0xf7537e82, 6);
    KESTROV_MD5_STEP_I(d, a, b, c, x11, 0xbd3af235, 10);
    KESTROV_MD5_STEP_I(c, d, a, b, x2, 0x2ad7d2bb, 15);
    KESTROV_MD5_STEP_I(b, c, d, a, x9, 0xeb86d391, 21);

    // This feed-forward of the block's result into the chaining values wraps modulo 2^32, as
    // unsigned arithmetic does.
    a0 += a;
    b0 += b;
    c0 += c;
    d0 += d;
  }
  state[0] = a0;
  state[1] = b0;
  state[2] = c0;
  state[3] = d0;
}

#undef KESTROV_MD5_STEP_F
#undef KESTROV_MD5_STEP_G
#undef KESTROV_MD5_STEP_H
#undef KESTROV_MD5_STEP_I

}  // namespace

void Md5Init(Md5Context& ctx) {
  ctx.state[0] = 0x67452301;
  ctx.state[1] = 0xefcdab89;
  ctx.state[2] = 0x98badcfe;
  ctx.state[3] = 0x10325476;
  ctx.count[0] = 0;
  ctx.count[1] = 0;
}

// One block through the same transform that Md5Update uses.
void Md5Transform(uint32_t state[4], const uint8_t block[64]) { TransformBlocks(state, block, 1); }

void Md5Update(Md5Context& ctx, const void* data, size_t length) {
  const auto* p = static_cast<const uint8_t*>(data);
  // These are the bytes already waiting in the buffer: the byte count modulo 64, taken from the
  // low bit counter. After 70 bytes, count[0] is 560, 560 >> 3 is 70, and 70 & 63 is 6.
  size_t used = (ctx.count[0] >> 3) & 63;

  // The bit count is kept as two 32-bit halves. Adding to them as one 64-bit value carries from
  // the low half into the high half.
  const uint64_t bits = (static_cast<uint64_t>(ctx.count[1]) << 32 | ctx.count[0]) +
                        (static_cast<uint64_t>(length) << 3);
  ctx.count[0] = static_cast<uint32_t>(bits);
  ctx.count[1] = static_cast<uint32_t>(bits >> 32);

  // A partly filled buffer is topped up first. When the new bytes do not complete it, they are
  // only stored and nothing is transformed.
  if (used != 0) {
    const size_t room = 64 - used;
    if (length < room) {
      std::memcpy(ctx.buffer + used, p, length);
      return;
    }
    std::memcpy(ctx.buffer + used, p, room);
    TransformBlocks(ctx.state, ctx.buffer, 1);
    p += room;
    length -= room;
  }
  // Whole blocks are read straight from the caller's bytes, aligned or not.
  const size_t blocks = length / 64;
  if (blocks > 0) {
    TransformBlocks(ctx.state, p, blocks);
    p += blocks * 64;
    length -= blocks * 64;
  }
  // Fewer than 64 bytes are left at this point, and they go to the start of the buffer. Any
  // earlier partial block has already been completed and transformed above.
  if (length > 0) std::memcpy(ctx.buffer, p, length);
}

void Md5Final(uint8_t digest[16], Md5Context& ctx) {
  uint8_t bitCount[8];
  // The count is captured before padding, because the padding's own updates raise it.
  StoreLe32(bitCount, ctx.count[0]);
  StoreLe32(bitCount + 4, ctx.count[1]);

  // Pad with 0x80 and zeros up to 56 bytes modulo 64, then the bit count of the message.
  static const uint8_t kPadding[64] = {0x80};
  const size_t used = (ctx.count[0] >> 3) & 63;
  // The padding brings the length to 56 modulo 64, which leaves room for the 8 count bytes. With
  // used 0 it is 56 bytes, with 55 it is 1, with 56 it is 64 (a whole extra block) and with 63 it
  // is 57, so kPadding's 64 bytes always suffice.
  const size_t padLength = used < 56 ? 56 - used : 120 - used;
  Md5Update(ctx, kPadding, padLength);
  // After these two updates no bytes are left waiting, so the last block has been transformed and
  // the state holds the digest.
  Md5Update(ctx, bitCount, 8);

  for (int i = 0; i < 4; ++i) StoreLe32(digest + 4 * i, ctx.state[i]);
  // Zeroing clears the state, the count and the buffered bytes.
  std::memset(&ctx, 0, sizeof ctx);
}

// Appends to `text` rather than replacing it, two lower-case digits per byte with the high nibble
// first; a caller that wants only the digest starts from an empty string.
void DigestToHex(const uint8_t* bytes, size_t count, std::string& text) {
  static const char kDigits[] = "0123456789abcdef";
  text.reserve(text.size() + 2 * count);
  for (size_t i = 0; i < count; ++i) {
    text.push_back(kDigits[bytes[i] >> 4]);
    text.push_back(kDigits[bytes[i] & 0x0F]);
  }
}

// The digest of the whole view in one call, as 32 lower-case hex digits.
std::string Md5Hex(std::string_view data) {
  Md5Context ctx;
  Md5Init(ctx);
  Md5Update(ctx, data.data(), data.size());
  uint8_t digest[16];
  Md5Final(digest, ctx);
  std::string text;
  DigestToHex(digest, sizeof digest, text);
  return text;
}

}  // namespace kestrov
