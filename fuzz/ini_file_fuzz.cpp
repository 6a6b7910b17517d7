// The configuration reader and the cipher's hex form: the input is a whole configuration file;
// its bytes up to the first zero byte are also deciphered as one value and enciphered back.
#include <build_settings.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "config/cipher.h"
#include "config/ini_file.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = kestrov::fuzz::ScratchDir() + "/Quarvelon.Ini";
  kestrov::fuzz::WriteWholeFile(path, data, size);
  for (const char* key : {"LOGIN", "NET8"}) {
    kestrov::IniEntry entry = kestrov::GetIniEntry("", key, 0, path);
    // Only the first 4 KiB of a line are kept, whatever the file holds.
    KESTROV_FUZZ_REQUIRE(entry.group.size() <= 4096 && entry.key.size() <= 4096);
    KESTROV_FUZZ_REQUIRE(entry.value.size() <= 4096);
    KESTROV_FUZZ_REQUIRE(entry.found || (entry.key.empty() && entry.value.empty()));
  }

  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string_view value = text.substr(0, text.find('\0'));
  std::vector<uint8_t> bytes(value.size() / 2 + 1);
  kestrov::HexToBin(value, bytes.data());
  std::string plain;
  kestrov::DecryptValue(value, plain, kestrov::settings::kConfigKey);
  KESTROV_FUZZ_REQUIRE(plain.size() <= (value.size() + 15) / 16 * 8);

  // What the writer enciphers, the reader gets back (up to the first zero byte, as it reads it).
  std::string enciphered = kestrov::EncryptValue(value, kestrov::settings::kConfigKey);
  std::string back;
  kestrov::DecryptValue(enciphered, back, kestrov::settings::kConfigKey);
  KESTROV_FUZZ_REQUIRE(std::string(back.c_str()) == std::string(value));
  return 0;
}
