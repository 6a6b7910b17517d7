// Small fixtures shared by the link tests: a handle connected to a scripted terminal.
#pragma once

#include <gtest/gtest.h>

#include <chrono>

#include "base/run_context.h"
#include "link/vx_socket.h"
#include "scripted_terminal.h"
#include "test_support.h"

namespace kestrov::test {

// A handle connected to the terminal, or null after recording a test failure.
inline VXSocketPtr ConnectTo(const ScriptedTerminal& terminal, int timeoutSeconds) {
  int error = 0;
  VXSocketPtr handle = OwnSocket(SocketCreate(&error));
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
