// CRC-16 with the reflected polynomial 0xA001 (CRC-16/ARC when started from 0; check value
// 0xBB3D over "123456789"). Used for the data of checked commands and for transferred files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kestrov {

// One byte into the register, least significant bit first; the defining bitwise form.
uint16_t Crc16Update(uint8_t byte, uint16_t crc);

// The register after all `length` bytes, starting from `crc`. Chaining calls with the previous
// result gives the checksum of the concatenation. Table-driven (slice-by-16).
uint16_t Crc16Block(const void* data, size_t length, uint16_t crc);

// The checksum of `data` from 0 in the form the terminal expects: lower-case hex, no leading
// zeros ("%x").
std::string Crc16Text(std::string_view data);

}  // namespace kestrov
