#include "driver/crc16.h"

#include <array>
#include <cstdio>
#include <cstring>

namespace kestrov {

namespace {

constexpr uint16_t kPolynomial = 0xA001;

// kTables[0] is the classic byte table; kTables[k][b] advances the register by byte b followed
// by k zero bytes, which lets eight bytes be folded in with eight independent look-ups.
using Tables = std::array<std::array<uint16_t, 256>, 8>;

constexpr Tables MakeTables() {
  Tables t{};
  for (unsigned b = 0; b < 256; ++b) {
    uint16_t c = static_cast<uint16_t>(b);
    for (int i = 0; i < 8; ++i) c = (c & 1) ? static_cast<uint16_t>((c >> 1) ^ kPolynomial) : c >> 1;
    t[0][b] = c;
  }
  for (unsigned b = 0; b < 256; ++b) {
    for (int k = 1; k < 8; ++k) {
      uint16_t prev = t[k - 1][b];
      t[k][b] = static_cast<uint16_t>((prev >> 8) ^ t[0][prev & 0xFF]);
    }
  }
  return t;
}

constexpr Tables kTables = MakeTables();

}  // namespace

uint16_t Crc16Update(uint8_t byte, uint16_t crc) {
  for (int i = 0; i < 8; ++i) {
    if ((byte & 1) != (crc & 1)) {
      crc = static_cast<uint16_t>((crc >> 1) ^ kPolynomial);
    } else {
      crc = static_cast<uint16_t>(crc >> 1);
    }
    byte = static_cast<uint8_t>(byte >> 1);
  }
  return crc;
}

uint16_t Crc16Block(const void* data, size_t length, uint16_t crc) {
  const auto* p = static_cast<const uint8_t*>(data);
  while (length >= 8) {
    // The register only touches the first two bytes of each group of eight.
    const uint8_t b0 = static_cast<uint8_t>(p[0] ^ (crc & 0xFF));
    const uint8_t b1 = static_cast<uint8_t>(p[1] ^ (crc >> 8));
    crc = static_cast<uint16_t>(kTables[7][b0] ^ kTables[6][b1] ^ kTables[5][p[2]] ^
                                kTables[4][p[3]] ^ kTables[3][p[4]] ^ kTables[2][p[5]] ^
                                kTables[1][p[6]] ^ kTables[0][p[7]]);
    p += 8;
    length -= 8;
  }
  while (length-- > 0) {
    crc = static_cast<uint16_t>((crc >> 8) ^ kTables[0][(crc ^ *p++) & 0xFF]);
  }
  return crc;
}

std::string Crc16Text(std::string_view data) {
  char text[8];
  std::snprintf(text, sizeof text, "%x", Crc16Block(data.data(), data.size(), 0));
  return text;
}

}  // namespace kestrov
