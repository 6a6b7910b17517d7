/*
 * Applies Blowfish to the hexadecimal text of the configuration values. BlowfishInit fills a
 * BlowfishState from the pi tables and the key, and BlowfishEncrypt and BlowfishDecrypt then use
 * only that state, with each block loaded as two little-endian 32-bit halves. DecryptValue turns
 * hex text back into bytes block by block, and EncryptValue does the reverse. Both cut the key at
 * its first zero byte, and the schedules and the padded plain text are zeroed with SecureWipe.
 */
#include "config/cipher.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace kestrov {

namespace {

using blowfish_tables::kInitialP;
using blowfish_tables::kInitialS;
using blowfish_tables::kPWords;
using blowfish_tables::kSBoxes;
using blowfish_tables::kSBoxWords;

constexpr size_t kRounds = 16;

// Byte 0 is the least significant: the bytes 01 02 03 04 load as 0x04030201.
uint32_t LoadLittleEndian(const uint8_t* bytes) {
  return uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 |
         uint32_t{bytes[3]} << 24;
}

void StoreLittleEndian(uint32_t value, uint8_t* bytes) {
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * i));
}

// Unsigned on purpose: characters outside the digits wrap, and only the low 8 bits of the byte
// survive, which is what the format's writers produce and its readers expect.
unsigned HexValue(char c) {
  unsigned u = static_cast<unsigned char>(c);
  // 'A' (65) minus 55 gives 10, and '9' (57) minus 48 gives 9.
  return (u >= 'A' && u <= 'F') ? u - 55 : u - 48;
}

}  // namespace

// Because the destructor wipes, every schedule a function builds on its stack is zeroed on any
// return path.
BlowfishState::~BlowfishState() { SecureWipe(*this); }

void SecureWipe(void* data, size_t size) {
  // Each store goes through a volatile pointer and so counts as observable, which keeps the
  // zeroing even when the memory is never read again.
  volatile unsigned char* bytes = static_cast<volatile unsigned char*>(data);
  for (size_t i = 0; i < size; ++i) bytes[i] = 0;
}

void SecureWipe(std::string& text) {
  SecureWipe(text.data(), text.size());
  text.clear();
}

void SecureWipe(BlowfishState& state) { SecureWipe(&state, sizeof state); }

uint32_t BlowfishF(const BlowfishState& state, uint32_t x) {
  uint32_t a = x >> 24, b = (x >> 16) & 0xFF, c = (x >> 8) & 0xFF, d = x & 0xFF;
  return ((state.s[0][a] + state.s[1][b]) ^ state.s[2][c]) + state.s[3][d];
}

void BlowfishEncrypt(const BlowfishState& state, uint32_t& left, uint32_t& right) {
  uint32_t l = left, r = right;
  for (size_t i = 0; i < kRounds; ++i) {
    l ^= state.p[i];
    r ^= BlowfishF(state, l);
    std::swap(l, r);
  }
  // The swap undoes the last round's swap before the two final P words are mixed in.
  std::swap(l, r);
  r ^= state.p[kRounds];
  l ^= state.p[kRounds + 1];
  left = l;
  right = r;
}

void BlowfishDecrypt(const BlowfishState& state, uint32_t& left, uint32_t& right) {
  uint32_t l = left, r = right;
  // Decryption runs the same network with the P-array reversed: p[17] down to p[2] in the rounds,
  // then p[1] and p[0].
  for (size_t i = kRounds + 1; i > 1; --i) {
    l ^= state.p[i];
    r ^= BlowfishF(state, l);
    std::swap(l, r);
  }
  std::swap(l, r);
  r ^= state.p[1];
  l ^= state.p[0];
  left = l;
  right = r;
}

void BlowfishInit(BlowfishState& state, std::string_view key) {
  std::memcpy(state.s, kInitialS, sizeof state.s);
  size_t k = 0;
  for (size_t j = 0; j < kPWords; ++j) {
    uint32_t word = 0;
    // Key bytes are shifted in big-endian order and start over when they run out, so the key "AB"
    // gives 0x41424142 for every P word. With an empty key the inner loop never runs, the word
    // stays 0, and the modulo by key.size() is never reached.
    for (int i = 0; i < 4 && !key.empty(); ++i) {
      word = word << 8 | static_cast<unsigned char>(key[k]);
      k = (k + 1) % key.size();
    }
    state.p[j] = kInitialP[j] ^ word;
  }
  // Starting from an all-zero block, each encryption's output replaces the next two P words and
  // then the next two S-box entries, so later encryptions already use the partly rebuilt schedule;
  // there are 9 + 512 encryptions in all.
  uint32_t l = 0, r = 0;
  for (size_t j = 0; j < kPWords; j += 2) {
    BlowfishEncrypt(state, l, r);
    state.p[j] = l;
    state.p[j + 1] = r;
  }
  for (size_t box = 0; box < kSBoxes; ++box) {
    for (size_t j = 0; j < kSBoxWords; j += 2) {
      BlowfishEncrypt(state, l, r);
      state.s[box][j] = l;
      state.s[box][j + 1] = r;
    }
  }
  SecureWipe(&l, sizeof l);
  SecureWipe(&r, sizeof r);
}

void HexToBin(std::string_view text, uint8_t* out) {
  for (size_t i = 0; i < text.size() / 2; ++i) {
    out[i] = static_cast<uint8_t>(HexValue(text[2 * i]) * 16 + HexValue(text[2 * i + 1]));
  }
}

int DecryptValue(std::string_view enciphered, std::string& out, std::string_view key) {
  BlowfishState state;
  return DecryptValue(enciphered, out, key, state);
}

int DecryptValue(std::string_view enciphered, std::string& out, std::string_view key,
                 BlowfishState& state) {
  key = key.substr(0, key.find('\0'));
  BlowfishInit(state, key);
  // The cast selects the overload that only reads a ready schedule.
  DecryptValue(enciphered, out, static_cast<const BlowfishState&>(state));
  SecureWipe(state);
  return 1;
}

int DecryptValue(std::string_view enciphered, std::string& out, const BlowfishState& schedule) {
  // The block count rounds up: a 20-character text gives 2 blocks and 16 output bytes, and its
  // second chunk of 4 characters is filled out with twelve '0' digits.
  size_t blocks = (enciphered.size() + kCipherBlockHexChars - 1) / kCipherBlockHexChars;
  out.assign(blocks * kCipherBlockBytes, '\0');
  char hex[kCipherBlockHexChars];
  uint8_t bytes[kCipherBlockBytes];
  for (size_t block = 0; block < blocks; ++block) {
    std::string_view chunk = enciphered.substr(block * kCipherBlockHexChars, kCipherBlockHexChars);
    std::fill(std::copy(chunk.begin(), chunk.end(), hex), hex + sizeof hex, '0');
    HexToBin(std::string_view(hex, sizeof hex), bytes);
    uint32_t l = LoadLittleEndian(bytes), r = LoadLittleEndian(bytes + 4);
    BlowfishDecrypt(schedule, l, r);
    StoreLittleEndian(l, bytes);
    StoreLittleEndian(r, bytes + 4);
    std::memcpy(out.data() + block * kCipherBlockBytes, bytes, sizeof bytes);
  }
  SecureWipe(bytes, sizeof bytes);
  return 1;
}

std::string EncryptValue(std::string_view plain, std::string_view key) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  BlowfishState state;
  BlowfishInit(state, key.substr(0, key.find('\0')));
  // A 9-byte value needs 2 blocks and yields 32 hex characters; an empty value still yields 16.
  size_t blocks = std::max<size_t>(1, (plain.size() + kCipherBlockBytes - 1) / kCipherBlockBytes);
  std::string padded(plain);
  padded.resize(blocks * kCipherBlockBytes, '\0');
  std::string text;
  text.reserve(blocks * kCipherBlockHexChars);
  for (size_t block = 0; block < blocks; ++block) {
    uint8_t bytes[kCipherBlockBytes];
    std::memcpy(bytes, padded.data() + block * kCipherBlockBytes, sizeof bytes);
    uint32_t l = LoadLittleEndian(bytes), r = LoadLittleEndian(bytes + 4);
    BlowfishEncrypt(state, l, r);
    StoreLittleEndian(l, bytes);
    StoreLittleEndian(r, bytes + 4);
    for (uint8_t byte : bytes) {
      text += kDigits[byte >> 4];
      text += kDigits[byte & 0x0F];
    }
  }
  SecureWipe(padded);
  return text;
}

}  // namespace kestrov
