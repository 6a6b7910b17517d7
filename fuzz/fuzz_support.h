// Small helpers shared by the fuzz targets.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace kestrov::fuzz {

// A property the code under test must keep for every input: a violation is a crash, which the
// fuzzer reports with the input that caused it.
#define KESTROV_FUZZ_REQUIRE(condition)                                                       \
  do {                                                                                        \
    if (!(condition)) {                                                                       \
      std::fprintf(stderr, "%s:%d: property violated: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                           \
    }                                                                                         \
  } while (0)

// A private folder for the files a target writes, made once per process and removed at its
// end.
inline const std::string& ScratchDir() {
  // Never destroyed, so that it is still there for the removal at exit.
  static const std::string* const dir = [] {
    char pattern[] = "/tmp/kestrov-fuzz-XXXXXX";
    const char* made = ::mkdtemp(pattern);
    if (made == nullptr) std::abort();
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(ScratchDir(), ignored);
    });
    return new std::string(made);
  }();
  return *dir;
}

// The program's console texts would only slow the fuzzer down.
inline void SilenceStandardOutput() {
  std::fflush(stdout);
  int null = ::open("/dev/null", O_WRONLY);
  if (null >= 0) {
    ::dup2(null, STDOUT_FILENO);
    ::close(null);
  }
}

inline void WriteWholeFile(const std::string& path, const uint8_t* data, size_t size) {
  if (std::FILE* file = std::fopen(path.c_str(), "wb")) {
    if (size > 0) std::fwrite(data, 1, size, file);
    std::fclose(file);
  }
}

inline std::string ReadWholeFile(const std::string& path) {
  std::string bytes;
  if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
    char block[4096];
    size_t got;
    while ((got = std::fread(block, 1, sizeof block, file)) > 0) bytes.append(block, got);
    std::fclose(file);
  }
  return bytes;
}

}  // namespace kestrov::fuzz
