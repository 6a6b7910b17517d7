// Fixture files of the configuration tests: one directory per test under the build directory,
// so that tests of several build directories and parallel test processes never share a file.
#pragma once

#include <build_settings.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "config/cipher.h"
#include "test_support.h"

namespace kestrov::config_test {

inline std::filesystem::path TestDirectory() {
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(info->test_suite_name()) + "." + info->name();
  for (char& c : name) {
    if (c == '/') c = '_';
  }
  std::filesystem::path dir = std::filesystem::path(KESTROV_BINARY_DIR) / "test-files" / name;
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

inline std::string WriteFile(const std::filesystem::path& path, std::string_view bytes) {
  test::WriteFile(path.string(), std::string(bytes));
  return path.string();
}

inline std::string ReadFile(const std::filesystem::path& path) {
  return test::ReadFile(path.string());
}

// A value as the configuration file holds it.
inline std::string Enc(std::string_view plain) { return EncryptValue(plain, settings::kConfigKey); }

}  // namespace kestrov::config_test
