// The standard initial Blowfish tables (the fractional hexadecimal digits of pi). Read-only;
// every key schedule starts from a copy of them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kestrov::blowfish_tables {

inline constexpr size_t kPWords = 18;
inline constexpr size_t kSBoxes = 4;
inline constexpr size_t kSBoxWords = 256;

extern const uint32_t kInitialP[kPWords];
extern const uint32_t kInitialS[kSBoxes][kSBoxWords];

}  // namespace kestrov::blowfish_tables
