/*
 * Checks the Blowfish code and the configuration file's value cipher built on it. The initial
 * tables are compared with pi, recomputed here in multi-word fixed point. The block routines are
 * checked against published vectors that read each half big-endian. EncryptValue and DecryptValue
 * are checked against vectors derived from those by reversing the bytes of each half, and then by
 * round trips, HexToBin's digit rules, DecryptValue's edge cases and the wiping of a key schedule
 * that the caller passes in. Bytes and BigEndianWord turn the vectors' hex text into key bytes and
 * 32-bit words.
 */
#include "config/cipher.h"

#include <build_settings.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

namespace kestrov {
namespace {

using namespace std::string_literals;

// Parses each two-character slice in base 16, so "4EF9" gives the bytes 0x4E and 0xF9. The loop
// needs a full pair, so an odd last digit is dropped.
std::string Bytes(std::string_view hex) {
  std::string bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
  }
  return bytes;
}

// Reads up to eight hex digits as one number, so the first digit pair becomes the most significant
// byte: "4EF99745" gives 0x4EF99745. This is the big-endian reading of a half that the reference
// vectors use.
uint32_t BigEndianWord(std::string_view hex) {
  return static_cast<uint32_t>(std::stoul(std::string(hex), nullptr, 16));
}

// ---- The initial tables, recomputed independently: pi = 16 atan(1/5) - 4 atan(1/239) in
// fixed point, base 2^32, words[0] the integer part.
using Fixed = std::vector<uint32_t>;

// Works from the most significant word down and carries each remainder into the next word as its
// high 32 bits. Since remainder < divisor, current < divisor * 2^32, so every quotient fits one
// word. The last remainder is dropped, which truncates the value.
void Divide(Fixed& a, uint32_t divisor) {
  uint64_t remainder = 0;
  for (uint32_t& word : a) {
    uint64_t current = remainder << 32 | word;
    word = static_cast<uint32_t>(current / divisor);
    remainder = current % divisor;
  }
}

// Works from the least significant word up and passes the high 32 bits of each product on as
// carry. A carry out of words[0] would be lost, but the integer parts here stay below 4.
void Multiply(Fixed& a, uint32_t factor) {
  uint64_t carry = 0;
  for (size_t i = a.size(); i-- > 0;) {
    uint64_t current = uint64_t{a[i]} * factor + carry;
    a[i] = static_cast<uint32_t>(current);
    carry = current >> 32;
  }
}

// A negative intermediate borrows by carrying -1, and the cast keeps its low 32 bits: 0 - 1 gives
// 0xFFFFFFFF with carry -1, and the lowest possible value, -2^32, gives 0 with carry -1. A sum
// over 32 bits carries 1. b must have at least a's size.
void AddOrSubtract(Fixed& a, const Fixed& b, bool subtract) {
  int64_t carry = 0;
  for (size_t i = a.size(); i-- > 0;) {
    int64_t current = int64_t{a[i]} + (subtract ? -int64_t{b[i]} : int64_t{b[i]}) + carry;
    carry = current < 0 ? -1 : (current >> 32);
    a[i] = static_cast<uint32_t>(current);
  }
}

bool IsZero(const Fixed& a) {
  for (uint32_t word : a) {
    if (word != 0) return false;
  }
  return true;
}

// Sums atan(1/x) = 1/x - 1/(3x^3) + 1/(5x^5) - ... The running term holds 1/x^(2k+1), and the
// division by 2k+1 happens only in a copy, so its truncation does not compound across terms. The
// loop ends once the term truncates to zero, and odd k subtracts. x * x must fit 32 bits, which
// holds for 5 and 239.
Fixed ArctanOfInverse(uint32_t x, size_t words) {
  Fixed term(words, 0);
  term[0] = 1;
  Divide(term, x);
  Fixed sum = term;
  for (uint32_t k = 1;; ++k) {
    Divide(term, x * x);
    if (IsZero(term)) break;
    Fixed part = term;
    Divide(part, 2 * k + 1);
    AddOrSubtract(sum, part, k % 2 == 1);
  }
  return sum;
}

TEST(BlowfishTables, AreTheHexDigitsOfPi) {
  using namespace blowfish_tables;
  // The P array and then every S-box are read as consecutive fraction words of pi. The kGuard
  // extra words keep the truncation errors of the last places out of the compared words.
  constexpr size_t kWords = kPWords + kSBoxes * kSBoxWords;
  constexpr size_t kGuard = 3;
  Fixed pi = ArctanOfInverse(5, 1 + kWords + kGuard);
  Multiply(pi, 16);
  Fixed other = ArctanOfInverse(239, 1 + kWords + kGuard);
  Multiply(other, 4);
  AddOrSubtract(pi, other, true);
  // Word 0 is the integer part, so the fraction words start at index 1, and S-box word i sits
  // after all P words and the earlier boxes.
  ASSERT_EQ(pi[0], 3u);
  for (size_t i = 0; i < kPWords; ++i) EXPECT_EQ(kInitialP[i], pi[1 + i]) << "P[" << i << "]";
  for (size_t box = 0; box < kSBoxes; ++box) {
    for (size_t i = 0; i < kSBoxWords; ++i) {
      EXPECT_EQ(kInitialS[box][i], pi[1 + kPWords + box * kSBoxWords + i])
          << "S" << box << "[" << i << "]";
    }
  }
  // Fixed spot values, independent of the series, so a fault shared by the tables and the
  // arithmetic above would still show.
  EXPECT_EQ(kInitialP[0], 0x243F6A88u);
  EXPECT_EQ(kInitialS[0][0], 0xD1310BA6u);
  EXPECT_EQ(kInitialS[3][255], 0x3AC372E6u);
}

// ---- The published reference vectors, which read each half big-endian.
struct ReferenceVector {
  const char* key;
  const char* plain;
  const char* cipher;
};

// Keys a fresh schedule, enciphers one block and compares both halves, then deciphers the result
// in place and expects the plain halves back. Each 16-digit text splits into 8 digits per half.
void CheckReference(const ReferenceVector& v) {
  SCOPED_TRACE(std::string(v.key) + " / " + v.plain);
  std::string_view plain = v.plain, cipher = v.cipher;
  BlowfishState state;
  BlowfishInit(state, Bytes(v.key));
  uint32_t left = BigEndianWord(plain.substr(0, 8)), right = BigEndianWord(plain.substr(8));
  BlowfishEncrypt(state, left, right);
  EXPECT_EQ(left, BigEndianWord(cipher.substr(0, 8)));
  EXPECT_EQ(right, BigEndianWord(cipher.substr(8)));
  BlowfishDecrypt(state, left, right);
  EXPECT_EQ(left, BigEndianWord(plain.substr(0, 8)));
  EXPECT_EQ(right, BigEndianWord(plain.substr(8)));
}

TEST(Blowfish, ReferenceVectors) {
  const ReferenceVector kVectors[] = {
      {"0000000000000000", "0000000000000000", "4EF997456198DD78"},
      {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A"},
      {"3000000000000000", "1000000000000001", "7D856F9A613063F2"},
      {"1111111111111111", "1111111111111111", "2466DD878B963C9D"},
      {"0123456789ABCDEF", "1111111111111111", "61F9C3802281B096"},
      {"1111111111111111", "0123456789ABCDEF", "7D0CC630AFDA1EC7"},
      {"FEDCBA9876543210", "0123456789ABCDEF", "0ACEAB0FC6A0A28D"},
      {"7CA110454A1A6E57", "01A1D6D039776742", "59C68245EB05282B"},
      {"0131D9619DC1376E", "5CD54CA83DEF57DA", "B1B8CC0B250F09A0"},
      {"07A1133E4A0B2686", "0248D43806F67172", "1730E5778BEA1DA4"},
      {"3849674C2602319E", "51454B582DDF440A", "A25E7856CF2651EB"},
      {"04B915BA43FEB5B6", "42FD443059577FA2", "353882B109CE8F1A"},
      {"0113B970FD34F2CE", "059B5E0851CF143A", "48F4D0884C379918"},
      {"0170F175468FB5E6", "0756D8E0774761D2", "432193B78951FC98"},
      {"43297FAD38E373FE", "762514B829BF486A", "13F04154D69D1AE5"},
      {"07A7137045DA2A16", "3BDD119049372802", "2EEDDA93FFD39C79"},
      {"04689104C2FD3B2F", "26955F6835AF609A", "D887E0393C2DA6E3"},
      {"37D06BB516CB7546", "164D5E404F275232", "5F99D04F5B163969"},
      {"1F08260D1AC2465E", "6B056E18759F5CCA", "4A057A3B24D3977B"},
      {"584023641ABA6176", "004BD6EF09176062", "452031C1E4FADA8E"},
      {"025816164629B007", "480D39006EE762F2", "7555AE39F59B87BD"},
      {"49793EBC79B3258F", "437540C8698F3CFA", "53C55F9CB49FC019"},
      {"4FB05E1515AB73A7", "072D43A077075292", "7A8E7BFA937E89A3"},
      {"49E95D6D4CA229BF", "02FE55778117F12A", "CF9C5D7A4986ADB5"},
      {"018310DC409B26D6", "1D9D5C5018F728C2", "D1ABB290658BC778"},
      {"1C587F1C13924FEF", "305532286D6F295A", "55CB3774D13EF201"},
      {"0101010101010101", "0123456789ABCDEF", "FA34EC4847B268B2"},
      {"1F1F1F1F0E0E0E0E", "0123456789ABCDEF", "A790795108EA3CAE"},
      {"E0FEE0FEF1FEF1FE", "0123456789ABCDEF", "C39E072D9FAC631D"},
      {"0000000000000000", "FFFFFFFFFFFFFFFF", "014933E0CDAFF6E4"},
      {"FFFFFFFFFFFFFFFF", "0000000000000000", "F21E9A77B71C49BC"},
      {"0123456789ABCDEF", "0000000000000000", "245946885754369A"},
      {"FEDCBA9876543210", "FFFFFFFFFFFFFFFF", "6B5C5A9C5D9E0A5A"},
  };
  for (const ReferenceVector& v : kVectors) CheckReference(v);
}

// Keys of 1 to 24 bytes cut from one long key; the configuration key has 7 bytes, so the cycling
// through a short key matters.
TEST(Blowfish, ReferenceVectorsForKeyLengths) {
  // 24 key bytes as 48 hex digits. Key length n takes the first 2n digits, and kCiphers[n - 1] is
  // the expected cipher text of the fixed plain block under that key.
  const std::string_view kLongKey = "F0E1D2C3B4A5968778695A4B3C2D1E0F0011223344556677";
  const char* kCiphers[] = {
      "F9AD597C49DB005E", "E91D21C1D961A6D6", "E9C2B70A1BC65CF3", "BE1E639408640F05",
      "B39E44481BDB1E6E", "9457AA83B1928C0D", "8BB77032F960629D", "E87A244E2CC85E82",
      "15750E7A4F4EC577", "122BA70B3AB64AE0", "3A833C9AFFC537F6", "9409DA87A90F6BF2",
      "884F80625060B8B4", "1F85031C19E11968", "79D9373A714CA34F", "93142887EE3BE15C",
      "03429E838CE2D14B", "A4299E27469FF67B", "AFD5AED1C1BC96A8", "10851C0E3858DA9F",
      "E6F51ED79B9DB21F", "64A6E14AFD36B46F", "80C7D7D45A5479AD", "05044B62FA52D080",
  };
  for (size_t length = 1; length <= std::size(kCiphers); ++length) {
    std::string key(kLongKey.substr(0, 2 * length));
    CheckReference({key.c_str(), "FEDCBA9876543210", kCiphers[length - 1]});
  }
}

// ---- The file's convention: the same cipher, but each half read and written little-endian.
// A file block is therefore a reference block with the bytes of each half reversed, on both the
// plain and the enciphered side; from three reference vectors:
//   key FF..FF, plain FF..FF (the same either way)  -> 51866FD5 B85ECB8A -> D56F8651 8ACB5EB8
//   key 0123456789ABCDEF, plain 11..11              -> 61F9C380 2281B096 -> 80C3F961 96B08122
//   key F0E1D2C3B4A596 (7 bytes), FEDCBA98 76543210 -> 8BB77032 F960629D -> 3270B78B 9D6260F9,
//   whose file plain bytes are 98BADCFE 10325476.
TEST(CipherFileConvention, DerivedVectors) {
  struct Case {
    const char* key;
    const char* plain;
    const char* text;
  };
  // Texts are file text, with the bytes of each half reversed relative to the reference vectors,
  // as derived in the comment above.
  const Case kCases[] = {
      {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "D56F86518ACB5EB8"},
      {"0123456789ABCDEF", "1111111111111111", "80C3F96196B08122"},
      {"F0E1D2C3B4A596", "98BADCFE10325476", "3270B78B9D6260F9"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    std::string plain;
    // Both directions are checked per case: the text decrypts to the plain bytes, and the plain
    // bytes encrypt back to the very same text.
    EXPECT_EQ(DecryptValue(c.text, plain, Bytes(c.key)), 1);
    EXPECT_EQ(plain, Bytes(c.plain));
    EXPECT_EQ(EncryptValue(Bytes(c.plain), Bytes(c.key)), c.text);
  }
}

TEST(CipherFileConvention, RoundTripWithTheConfigurationKey) {
  const std::string kPlains[] = {
      "",
      "scott",
      "ABCDEFGH",
      "ABCDEFGHI",
      "Kennw\xF6rter \xE4\xFC\xDF",
      std::string(96, 'x'),
      "\x80\x81\xFE\xFF",
  };
  for (const std::string& plain : kPlains) {
    SCOPED_TRACE(plain);
    std::string text = EncryptValue(plain, settings::kConfigKey);
    // One block per started 8 bytes, and an empty value still takes one block: 9 bytes give (9 +
    // 7) / 8 = 2 blocks.
    size_t blocks = plain.empty() ? 1 : (plain.size() + 7) / 8;
    ASSERT_EQ(text.size(), blocks * kCipherBlockHexChars);
    // Only upper-case hex digits may appear, matching the digits HexToBin reads as such.
    EXPECT_EQ(text.find_first_not_of("0123456789ABCDEF"), std::string::npos);
    std::string out;
    DecryptValue(text, out, settings::kConfigKey);
    ASSERT_EQ(out.size(), blocks * kCipherBlockBytes);
    // A string built from c_str() stops at the first zero byte, which drops the zero padding that
    // DecryptValue leaves in out.
    EXPECT_EQ(std::string(out.c_str()), plain);
    EXPECT_EQ(out.find_first_not_of('\0', plain.size()), std::string::npos) << "zero padding";
  }
  // A change in the key's last character alone changes the text.
  EXPECT_NE(EncryptValue("scott", "QUARVEM"), EncryptValue("scott", "QUARVEL"));
}

TEST(HexToBin, DigitsOfThisFormatOnly) {
  struct Case {
    const char* text;
    std::string bytes;
  };
  const Case kCases[] = {
      {"", ""s},       {"00FF", "\x00\xFF"s},
      {"A5", "\xA5"s}, {"ABC", "\xAB"s},  // an odd last character is ignored
      {"a0", "\x10"s},                    // 'a' counts as 49: 49 * 16 = 784, low 8 bits 0x10
      {"0a", "\x31"s},                    // 49
      {"G0", "\x70"s},                    // 'G' counts as 23
  };
  for (const Case& c : kCases) {
    std::string text = c.text;
    // The output holds text.size() / 2 bytes, so "ABC" gets one byte and its last character has no
    // place.
    std::vector<uint8_t> out(text.size() / 2);
    HexToBin(text, out.data());
    EXPECT_EQ(std::string(out.begin(), out.end()), c.bytes) << text;
  }
}

TEST(DecryptValue, EdgeCases) {
  const std::string key = settings::kConfigKey;
  std::string out = "left over";
  // out is preset so that replacing, not appending, is what the check sees.
  EXPECT_EQ(DecryptValue("", out, key), 1);
  EXPECT_TRUE(out.empty()) << "an empty text gives an empty value";

  // 11 bytes need (11 + 7) / 8 = 2 blocks of 16 hex digits each, hence 32.
  std::string two = EncryptValue("0123456789A", key);  // 11 bytes: two blocks
  ASSERT_EQ(two.size(), 32u);
  DecryptValue(two, out, key);
  EXPECT_EQ(out, std::string("0123456789A\0\0\0\0\0", 16)) << "16 bytes, padded";
  EXPECT_EQ(std::string(out.c_str()), "0123456789A");

  std::string lower = two;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // Lower-casing changes the text only if it holds letters; with digits alone there is nothing to
  // compare.
  if (lower != two) {
    std::string fromLower;
    DecryptValue(lower, fromLower, key);
    EXPECT_NE(fromLower, out) << "lower-case letters are not digits of the format";
  }

  std::string block = EncryptValue("PASSWORT", key);
  // Each block is enciphered on its own, so a block repeated in the text deciphers to its plain
  // bytes twice.
  DecryptValue(block + block, out, key);
  EXPECT_EQ(out, "PASSWORTPASSWORT") << "codebook mode: equal blocks, equal plain";

  // A started last block reads as if completed with '0' digits.
  std::string partial = two.substr(0, 20);
  // 20 digits are one full block of 16 and 4 digits of the second; 12 '0' digits complete it to
  // 32.
  std::string completed = partial + std::string(12, '0');
  std::string fromCompleted;
  DecryptValue(partial, out, key);
  DecryptValue(completed, fromCompleted, key);
  EXPECT_EQ(out.size(), 16u);
  EXPECT_EQ(out, fromCompleted);

  // The key ends at its first zero byte, as a key text does.
  DecryptValue(block, out, std::string(key) + '\0' + "XYZ");
  EXPECT_EQ(out, "PASSWORT");
}

// Fills the state with 0xAB first, so zeros afterwards can only come from the wipe and not from
// memory that was never written.
TEST(DecryptValue, WipesTheKeySchedule) {
  BlowfishState state;
  auto bytes = reinterpret_cast<const unsigned char*>(&state);
  std::fill(reinterpret_cast<unsigned char*>(&state),
            reinterpret_cast<unsigned char*>(&state) + sizeof state, 0xAB);
  std::string out;
  // The overload with a state keys that state itself, since it starts out as 0xAB bytes, deciphers
  // with it and zeroes it before returning.
  DecryptValue(EncryptValue("tiger", settings::kConfigKey), out, settings::kConfigKey, state);
  EXPECT_EQ(std::string(out.c_str()), "tiger") << "deciphered in the given state";
  size_t nonZero = 0;
  for (size_t i = 0; i < sizeof state; ++i) nonZero += bytes[i] != 0;
  EXPECT_EQ(nonZero, 0u) << "of " << sizeof state << " bytes";

  // The key schedule does fill the state, so the wipe above is not vacuous.
  BlowfishInit(state, settings::kConfigKey);
  EXPECT_NE(state.p[0], 0u);
  SecureWipe(state);
  EXPECT_EQ(state.s[3][255], 0u);
}

}  // namespace
}  // namespace kestrov
