/*
 * Checks the MD5 functions against known digests, the padding edges of a 64-byte block, input fed
 * in random pieces, unaligned input, the bare block transform and hex formatting. The streaming
 * and transform tests build the hex text by hand with Md5Init, Md5Update, Md5Final and DigestToHex
 * and compare it with Md5Hex.
 */
#include "base/md5.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace kestrov {
namespace {

// The digest of `length` bytes at `data`, which need not be aligned.
std::string Md5HexAt(const void* data, size_t length) {
  // The explicit length keeps the zero bytes of the random data in the hashed input instead of
  // ending it there.
  return Md5Hex(std::string_view(static_cast<const char*>(data), length));
}

TEST(Md5, Rfc1321TestSuite) {
  const struct {
    const char* input;
    const char* digest;
  } kCases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"1234567890123456789012345678901234567890"
       "1234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& c : kCases) EXPECT_EQ(Md5Hex(std::string(c.input)), c.digest) << c.input;
}

// The padding lengths around the 56-byte boundary and the long multi-block path.
TEST(Md5, PaddingBoundariesAndLongInput) {
  // 55 bytes is the longest message whose 0x80 byte and 8-byte bit count fit one block (55 + 1 + 8
  // = 64); from 56 the padding needs a second block.
  const struct {
    size_t length;
    const char* digest;
  } kCases[] = {
      {55, "ef1772b6dff9a122358552954ad0df65"},      {56, "3b0c8ac703f828b04c6c197006d17218"},
      {57, "652b906d60af96844ebd21b674f35e93"},      {63, "b06521f39153d618550606be297466d5"},
      {64, "014842d480b571495a4a0363793f7367"},      {65, "c743a45e0d2e6a95cb859adae0248435"},
      {1000000, "7707d6ae4e027c70eea2a935c2296f21"},
  };
  for (const auto& c : kCases) EXPECT_EQ(Md5Hex(std::string(c.length, 'a')), c.digest) << c.length;
}

// However the input is cut into updates, and wherever it lies in memory, the digest is that of
// the whole.
TEST(Md5, SplitUpdatesAndUnalignedInputGiveTheSameDigest) {
  // A fixed seed makes a failing trial repeat.
  std::mt19937 random(20240203);
  std::vector<uint8_t> data(5000);
  for (auto& b : data) b = static_cast<uint8_t>(random());
  const std::string whole = Md5HexAt(data.data(), data.size());

  for (int trial = 0; trial < 200; ++trial) {
    Md5Context ctx;
    Md5Init(ctx);
    size_t pos = 0;
    while (pos < data.size()) {
      // random() % 300 may be 0, so empty updates are exercised too, and pieces of up to 299 bytes
      // end at changing offsets within a block.
      size_t n = std::min<size_t>(random() % 300, data.size() - pos);
      Md5Update(ctx, data.data() + pos, n);
      pos += n;
    }
    uint8_t digest[16];
    Md5Final(digest, ctx);
    std::string text;
    DigestToHex(digest, sizeof digest, text);
    ASSERT_EQ(text, whole) << "trial " << trial;
  }
  // Offsets 1 to 7 move the start off the vector's own alignment, so whole blocks are read from
  // unaligned addresses.
  for (size_t offset = 1; offset < 8; ++offset) {
    std::vector<uint8_t> shifted(offset, 0);
    shifted.insert(shifted.end(), data.begin(), data.end());
    EXPECT_EQ(Md5HexAt(shifted.data() + offset, data.size()), whole) << offset;
  }
}

TEST(Md5, TransformIsOneBlockOfTheDigest) {
  // The 64-byte block that "abc" pads to, absorbed by the bare transform from the start values.
  uint8_t block[64] = {'a', 'b', 'c', 0x80};
  // The bit count 3 * 8 = 24 goes in byte 56, low byte first; the zero-initialised rest is the
  // padding.
  block[56] = 24;
  Md5Context ctx;
  Md5Init(ctx);
  Md5Transform(ctx.state, block);
  uint8_t digest[16];
  for (int i = 0; i < 4; ++i) {
    // Each state word gives its bytes lowest first.
    for (int j = 0; j < 4; ++j) digest[4 * i + j] = static_cast<uint8_t>(ctx.state[i] >> (8 * j));
  }
  std::string text;
  DigestToHex(digest, sizeof digest, text);
  EXPECT_EQ(text, "900150983cd24fb0d6963f7d28e17f72");
}

TEST(Md5, DigestToHexAppendsLowerCasePairs) {
  const uint8_t bytes[] = {0x00, 0x0f, 0xa5, 0xff};
  // The leading "x" checks that the text is appended to, not replaced.
  std::string text = "x";
  DigestToHex(bytes, sizeof bytes, text);
  EXPECT_EQ(text, "x000fa5ff");
}

}  // namespace
}  // namespace kestrov
