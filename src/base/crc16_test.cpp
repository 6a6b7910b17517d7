#include "base/crc16.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace kestrov {
namespace {

uint16_t BitwiseCrc(const uint8_t* data, size_t length, uint16_t crc) {
  for (size_t i = 0; i < length; ++i) crc = Crc16Update(data[i], crc);
  return crc;
}

TEST(Crc16, KnownValues) {
  const struct {
    std::string data;
    uint16_t crc;
    const char* text;
  } kCases[] = {
      {"", 0x0000, "0"},
      {"123456789", 0xBB3D, "bb3d"},
      {"abc", 0x9738, "9738"},
      {"a", 0xE8C1, "e8c1"},
      {std::string(1, '\0'), 0x0000, "0"},
      {"CA", 0x00F1, "f1"},  // no leading zeros
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(Crc16Block(c.data.data(), c.data.size(), 0), c.crc) << c.data;
    EXPECT_EQ(BitwiseCrc(reinterpret_cast<const uint8_t*>(c.data.data()), c.data.size(), 0), c.crc)
        << c.data;
    EXPECT_EQ(Crc16Text(c.data), c.text) << c.data;
  }
}

// The table-driven block form must equal the defining bitwise form for any data, any length
// (every remainder of the wide loop), any start register, any alignment, and any way of
// chaining the calls.
TEST(Crc16, BlockEqualsBitwiseDefinition) {
  std::mt19937 random(0x5EED);
  std::vector<uint8_t> data(4096 + 16);
  for (auto& b : data) b = static_cast<uint8_t>(random());

  for (int trial = 0; trial < 2000; ++trial) {
    const size_t offset = random() % 16;
    const size_t length = trial < 100 ? static_cast<size_t>(trial) : random() % 4096;
    const uint16_t start = static_cast<uint16_t>(random());
    const uint8_t* p = data.data() + offset;
    const uint16_t expected = BitwiseCrc(p, length, start);
    ASSERT_EQ(Crc16Block(p, length, start), expected)
        << "trial " << trial << " length " << length << " offset " << offset;

    // The file transfer chains the register over its blocks.
    uint16_t chained = start;
    size_t pos = 0;
    while (pos < length) {
      const size_t n = std::min<size_t>(random() % 600, length - pos);
      chained = Crc16Block(p + pos, n, chained);
      pos += n;
    }
    ASSERT_EQ(chained, expected) << "trial " << trial << " length " << length;
  }
}

}  // namespace
}  // namespace kestrov
