// Small fixtures shared by the link tests: a private directory, whole-file reads and writes,
// and a handle connected to a scripted terminal.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>

#include "driver/run_context.h"
#include "link/vx_socket.h"
#include "scripted_terminal.h"

namespace kestrov::test {

// A directory of its own for one test (tests run in parallel), removed afterwards.
class TempDir {
 public:
  TempDir() {
    static std::atomic<unsigned> counter{0};
    std::random_device random;
    path_ = std::filesystem::temp_directory_path() /
            ("kestrov-link-" + std::to_string(random()) + "-" + std::to_string(counter++));
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  std::string File(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

inline std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A handle connected to the terminal, or null after recording a test failure.
inline VXSocketPtr ConnectTo(const ScriptedTerminal& terminal, int timeoutSeconds) {
  int error = 0;
  VXSocketPtr handle(SocketCreate(&error));
  if (!handle) {
    ADD_FAILURE() << "SocketCreate: " << error;
    return nullptr;
  }
  EXPECT_EQ(SocketSetAddress(handle.get(), terminal.address()), 0);
  SocketSetPort(handle.get(), terminal.port());
  SocketSetTimeout(handle.get(), timeoutSeconds);
  int rc = SocketConnect(handle.get());
  if (rc != 0) {
    ADD_FAILURE() << "SocketConnect: " << rc;
    return nullptr;
  }
  return handle;
}

inline double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace kestrov::test
