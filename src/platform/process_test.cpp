// Starting a program and waiting for it, on the system's own terms: a program that is not there,
// one that ends with a code, one that runs too long.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/process.h"
#include "test_support.h"

namespace kestrov::platform {
namespace {

// The child the time-out case starts: this test program itself, asked to run this one test,
// which sleeps only when the parent asks it to. Disabled, so that it is no test of its own.
TEST(ProcessChild, DISABLED_SleepsWhenAsked) {
  if (std::getenv("KESTROV_PROCESS_TEST_SLEEP") != nullptr)
    std::this_thread::sleep_for(std::chrono::seconds(20));
}

TEST(RunCommandLine, MissingProgramIsNotStarted) {
  ProcessResult result = RunCommandLine("\"" + test::BuiltProgram("no such program") + "\" a", 5000);
  EXPECT_EQ(result.outcome, ProcessOutcome::kNotStarted);
}

TEST(RunCommandLine, ExitCodeIsHandedOn) {
#ifdef _WIN32
  const std::string line = "cmd.exe /c exit 12";
#else
  const std::string line = "/bin/sh -c \"exit 12\"";
#endif
  ProcessResult result = RunCommandLine(line, 20000);
  EXPECT_EQ(result.outcome, ProcessOutcome::kExited);
  EXPECT_EQ(result.exitCode, 12);
}

TEST(RunCommandLine, ProgramRunningTooLongIsEnded) {
  test::SetEnv("KESTROV_PROCESS_TEST_SLEEP", "1");
  const auto started = std::chrono::steady_clock::now();
  ProcessResult result = RunCommandLine(
      "\"" + test::BuiltProgram("platform_tests") + "\" --gtest_also_run_disabled_tests"
          " --gtest_filter=ProcessChild.DISABLED_SleepsWhenAsked",
      1500);
  const auto took = std::chrono::steady_clock::now() - started;
  test::SetEnv("KESTROV_PROCESS_TEST_SLEEP", nullptr);
  EXPECT_EQ(result.outcome, ProcessOutcome::kTimedOut);
  EXPECT_LT(took, std::chrono::seconds(10));
}

}  // namespace
}  // namespace kestrov::platform
