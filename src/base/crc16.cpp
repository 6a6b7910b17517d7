#include "base/crc16.h"

#include <array>
#include <cstdio>
#include <cstring>

namespace kestrov {

namespace {

constexpr uint16_t kPolynomial = 0xA001;

// kTables[0] is the classic byte table; kTables[k][b] advances the register by byte b followed
// by k zero bytes, which lets sixteen bytes be folded in with sixteen independent look-ups.
// Only two of them wait for the previous register, so the loop runs at the speed of the loads
// rather than of the byte-by-byte dependency (about twice the throughput of eight-way slicing).
constexpr int kSlices = 16;
using Tables = std::array<std::array<uint16_t, 256>, kSlices>;

constexpr Tables MakeTables() {
  Tables t{};
  for (unsigned b = 0; b < 256; ++b) {
    uint16_t c = static_cast<uint16_t>(b);
    for (int i = 0; i < 8; ++i)
      c = (c & 1) ? static_cast<uint16_t>((c >> 1) ^ kPolynomial) : c >> 1;
    t[0][b] = c;
  }
  for (unsigned b = 0; b < 256; ++b) {
    for (int k = 1; k < kSlices; ++k) {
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
  while (length >= 16) {
    // The register only touches the first two bytes of each group; the other fourteen look-ups
    // are independent of it and are combined first.
    const uint16_t rest = static_cast<uint16_t>(
        kTables[13][p[2]] ^ kTables[12][p[3]] ^ kTables[11][p[4]] ^ kTables[10][p[5]] ^
        kTables[9][p[6]] ^ kTables[8][p[7]] ^ kTables[7][p[8]] ^ kTables[6][p[9]] ^
        kTables[5][p[10]] ^ kTables[4][p[11]] ^ kTables[3][p[12]] ^ kTables[2][p[13]] ^
        kTables[1][p[14]] ^ kTables[0][p[15]]);
    crc = static_cast<uint16_t>(rest ^ kTables[15][(p[0] ^ crc) & 0xFF] ^
                                kTables[14][p[1] ^ (crc >> 8)]);
    p += 16;
    length -= 16;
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
