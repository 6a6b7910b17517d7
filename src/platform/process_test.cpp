// Starting programs and waiting for them, on the system's own terms: the argument vector as the
// program reads it back, what a child is given (environment, folder, output file), and a child
// that has started a child of its own, ended with it by a kill, a time-out or a stop request.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/interrupt.h"
#include "platform/process.h"
#include "test_support.h"

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <spawn.h>
#include <unistd.h>
extern char** environ;
#endif

namespace kestrov::platform {
namespace {

using Clock = std::chrono::steady_clock;

constexpr char kModeVariable[] = "KESTROV_PROCESS_TEST_MODE";
constexpr char kPidFileVariable[] = "KESTROV_PROCESS_TEST_PIDFILE";

int ThisProcessId() {
#ifdef _WIN32
  return static_cast<int>(::GetCurrentProcessId());
#else
  return static_cast<int>(::getpid());
#endif
}

// Starts this test program again as a plain child (no group or job of its own), so that it
// stays in whatever group or job this process runs in. Returns its process id, or -1.
int StartPlainChild(const std::string& mode) {
  const std::string self = test::BuiltProgram("platform_tests");
  const std::string filter = "--gtest_filter=ProcessChild.DISABLED_Helper";
#ifdef _WIN32
  ::SetEnvironmentVariableA(kModeVariable, mode.c_str());
  std::string line = QuoteCommandLine({self, "--gtest_also_run_disabled_tests", filter});
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!::CreateProcessA(self.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process))
    return -1;
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  return static_cast<int>(process.dwProcessId);
#else
  ::setenv(kModeVariable, mode.c_str(), 1);
  std::vector<std::string> args = {self, "--gtest_also_run_disabled_tests", filter};
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (::posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return -1;
  return static_cast<int>(pid);
#endif
}

// The children the cases start: this test program, asked to run this one test, which does what
// the mode variable says. Disabled, so that it is no test of its own.
//   sleep   sleeps 20 s
//   parent  starts a plain child that sleeps, writes "<own id> <its id>" to the pid file, sleeps
//   report  writes the value of KESTROV_PROCESS_TEST_VALUE (or "unset") and of
//           KESTROV_PROCESS_TEST_REMOVED to report.txt in its working folder, then "reported"
//           to its standard output, and exits with 7
TEST(ProcessChild, DISABLED_Helper) {
  const char* modeText = std::getenv(kModeVariable);
  if (modeText == nullptr) return;
  const std::string mode = modeText;
  if (mode == "parent") {
    const int grandchild = StartPlainChild("sleep");
    const char* pidFile = std::getenv(kPidFileVariable);
    if (pidFile != nullptr) {
      // Written whole under another name first, so that the test never reads half of it.
      const std::string part = std::string(pidFile) + ".part";
      std::ofstream(part) << ThisProcessId() << " " << grandchild << "\n";
      std::rename(part.c_str(), pidFile);
    }
  }
  if (mode == "sleep" || mode == "parent") {
    std::this_thread::sleep_for(std::chrono::seconds(20));
  }
  if (mode == "report") {
    const char* value = std::getenv("KESTROV_PROCESS_TEST_VALUE");
    const char* removed = std::getenv("KESTROV_PROCESS_TEST_REMOVED");
    std::ofstream("report.txt") << (value != nullptr ? value : "unset") << "\n"
                                << (removed != nullptr ? removed : "unset") << "\n";
    std::fputs("reported\n", stdout);
    std::fflush(stdout);
    std::exit(7);
  }
}

ChildLaunch Helper(const std::string& mode) {
  ChildLaunch launch;
  launch.argv = {test::BuiltProgram("platform_tests"), "--gtest_also_run_disabled_tests",
               "--gtest_filter=ProcessChild.DISABLED_Helper"};
  launch.environment = {std::string(kModeVariable) + "=" + mode};
  return launch;
}

// Whether the process has ended (a zombie counts as ended: nothing of it runs).
bool ProcessGone(int pid) {
#ifdef _WIN32
  HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
  if (process == nullptr) return true;
  const bool ended = ::WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
  ::CloseHandle(process);
  return ended;
#else
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  const size_t close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
#endif
}

bool GoneWithin(int pid, std::chrono::milliseconds bound) {
  const auto deadline = Clock::now() + bound;
  while (!ProcessGone(pid)) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// The ids "parent grandchild" the parent helper wrote, once it has. Read until they are there:
// on Windows the file shows under its name while the helper's rename still holds it open, and
// an open in that moment fails.
bool ReadPids(const std::string& pidFile, int* parent, int* grandchild) {
  const auto deadline = Clock::now() + std::chrono::seconds(20);
  while (true) {
    std::istringstream in(test::ReadFile(pidFile));
    if (in >> *parent >> *grandchild && *grandchild > 0) return true;
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

TEST(QuoteCommandLine, ReadsBackAsTheSameArguments) {
  const std::vector<std::vector<std::string>> cases = {
      {"..\\zip.exe", "-j", "C:\\Modul Ordner\\P.prf", "a b.txt"},
      {"zip", "", "\"", "\"\"", " ", "\t", "\n", "\v"},
      {"zip", "P\" -T \"-TT=touch${IFS}PWNED;true${IFS}", "x"},
      {"zip", "ends in backslash\\", "two\\\\", "a\\\"b", "\\\\\"", "\\"},
      {"zip", "; $HOME `id` $(id) | & > * %PATH% ^ !", "-leading", "./-x"},
      {"zip", "caf\xE9 \xB7\x80", "line\nfeed", "tab\there"},
  };
  for (const std::vector<std::string>& argv : cases) {
    const std::string line = QuoteCommandLine(argv);
    EXPECT_EQ(SplitCommandLine(line), argv) << line;
  }
}

TEST(SplitCommandLine, SplitsAsAWindowsProgramDoes) {
  struct Case {
    std::string line;
    std::vector<std::string> words;
  };
  const std::vector<Case> cases = {
      {"../zip -j \"a b.prf\" c.txt", {"../zip", "-j", "a b.prf", "c.txt"}},
      {"  a\t b  ", {"a", "b"}},
      {"", {}},
      {"x\"y z\"w", {"xy zw"}},
      {"\"\"", {""}},
      {"a\\b\\\\c", {"a\\b\\\\c"}},          // backslashes without a quote are literal
      {"\"a\\\\\" b", {"a\\", "b"}},          // 2n backslashes before a quote: n, and it groups
      {"a\\\"b", {"a\"b"}},                   // 2n+1: n and a literal quote
      {"\"a \"\"q\"\" b\"", {"a \"q\" b"}},  // doubled quote inside quotes
  };
  for (const Case& c : cases) EXPECT_EQ(SplitCommandLine(c.line), c.words) << c.line;
}

TEST(RunProgram, MissingProgramIsNotStarted) {
  ChildLaunch launch;
  launch.argv = {test::BuiltProgram("no such program"), "a"};
  EXPECT_EQ(RunProgram(launch, 5000).outcome, ProcessOutcome::kNotStarted);
  launch.argv.clear();
  EXPECT_EQ(RunProgram(launch, 5000).outcome, ProcessOutcome::kNotStarted);
}

// Environment, working folder and output file reach the child; its exit code comes back.
TEST(RunProgram, ChildGetsItsEnvironmentFolderAndOutputFile) {
  test::TempDir dir;
  const std::string folder = dir.File("work folder");
  std::filesystem::create_directories(folder);
  test::SetEnv("KESTROV_PROCESS_TEST_REMOVED", "inherited");
  ChildLaunch launch = Helper("report");
  launch.environment.push_back("KESTROV_PROCESS_TEST_VALUE=a b=c \xE9");
  launch.environment.push_back("KESTROV_PROCESS_TEST_REMOVED");
  launch.workingDirectory = folder;
  launch.outputPath = dir.File("out.txt");
  ProcessResult result = RunProgram(launch, 60000);
  test::SetEnv("KESTROV_PROCESS_TEST_REMOVED", nullptr);
  EXPECT_EQ(result.outcome, ProcessOutcome::kExited);
  EXPECT_EQ(result.exitCode, 7);
  std::string report = test::ReadFile(folder + "/report.txt");
  report.erase(std::remove(report.begin(), report.end(), '\r'), report.end());
  EXPECT_EQ(report, "a b=c \xE9\nunset\n");
  // The output file is the parent's path, not one inside the child's folder.
  EXPECT_NE(test::ReadFile(dir.File("out.txt")).find("reported"), std::string::npos);
  EXPECT_FALSE(test::FileExists(folder + "/out.txt"));
}

TEST(RunProgram, ExitCodeIsHandedOn) {
  ChildLaunch launch;
#ifdef _WIN32
  launch.argv = {"C:\\windows\\system32\\cmd.exe", "/c", "exit 12"};
#else
  launch.argv = {"/bin/sh", "-c", "exit 12"};
#endif
  ProcessResult result = RunProgram(launch, 20000);
  EXPECT_EQ(result.outcome, ProcessOutcome::kExited);
  EXPECT_EQ(result.exitCode, 12);
}

// A child that has started a child of its own is ended together with it, however it is ended;
// the run comes back promptly in each case.
TEST(RunProgram, ChildAndGrandchildEndTogether) {
  enum class How { kKill, kTimeOut, kStop };
  for (How how : {How::kKill, How::kTimeOut, How::kStop}) {
    SCOPED_TRACE(static_cast<int>(how));
    test::TempDir dir;
    const std::string pidFile = dir.File("pids");
    ChildLaunch launch = Helper("parent");
    launch.environment.push_back(std::string(kPidFileVariable) + "=" + pidFile);
    int parent = -1;
    int grandchild = -1;
    const auto started = Clock::now();
    if (how == How::kKill) {
      ChildSet children;
      const ChildSet::ChildId id = children.Start(launch);
      ASSERT_NE(id, ChildSet::kNoChild);
      ASSERT_TRUE(ReadPids(pidFile, &parent, &grandchild));
      children.Kill(id, ProcessOutcome::kInterrupted);
      std::vector<ChildSet::Ended> ended = children.Wait(10000, false);
      ASSERT_EQ(ended.size(), 1u);
      EXPECT_EQ(ended[0].id, id);
      EXPECT_EQ(ended[0].result.outcome, ProcessOutcome::kInterrupted);
      EXPECT_EQ(children.Running(), 0u);
    } else {
      std::thread stopper;
      if (how == How::kStop) {
        stopper = std::thread([&] {
          if (ReadPids(pidFile, &parent, &grandchild)) RequestInterrupt();
        });
      }
      ProcessResult result = RunProgram(launch, how == How::kTimeOut ? 4000 : 60000);
      if (stopper.joinable()) stopper.join();
      ClearInterrupt();
      EXPECT_EQ(result.outcome,
                how == How::kTimeOut ? ProcessOutcome::kTimedOut : ProcessOutcome::kInterrupted);
      ASSERT_TRUE(ReadPids(pidFile, &parent, &grandchild));
    }
    EXPECT_LT(Clock::now() - started, std::chrono::seconds(15));
    EXPECT_TRUE(GoneWithin(parent, std::chrono::seconds(5)));
    EXPECT_TRUE(GoneWithin(grandchild, std::chrono::seconds(5)));
  }
}

// A stop request wakes a wait for children at once, with nothing ended; the children stay
// until the set ends them.
TEST(ChildSet, WaitIsWokenByAStopRequest) {
  ChildSet children;
  ASSERT_NE(children.Start(Helper("sleep")), ChildSet::kNoChild);
  ASSERT_NE(children.Start(Helper("sleep")), ChildSet::kNoChild);
  std::thread stopper([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    RequestInterrupt();
  });
  const auto started = Clock::now();
  std::vector<ChildSet::Ended> ended = children.Wait(30000, true);
  const auto took = Clock::now() - started;
  stopper.join();
  EXPECT_TRUE(ended.empty());
  EXPECT_LT(took, std::chrono::seconds(10));
  EXPECT_EQ(children.Running(), 2u);
  // Without wakeOnStop the request does not end the wait.
  EXPECT_TRUE(children.Wait(200, false).empty());
  ClearInterrupt();
}

}  // namespace
}  // namespace kestrov::platform
