#include "base/terminal_lock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "platform/interrupt.h"
#include "test_support.h"

namespace kestrov {
namespace {

TEST(TerminalLockFileName, UpperCasedAndSafeAndDistinct) {
  struct Case {
    std::string terminal, file;
  } cases[] = {
      {"127.0.0.1", "127.0.0.1.lck"},
      {"term-7.example", "TERM-7.EXAMPLE.lck"},
      {"Term-7.Example", "TERM-7.EXAMPLE.lck"},  // host names ignore case
      {"a b", "A_20B.lck"},
      {"a_b", "A_5FB.lck"},  // not the same file as "a b"
      {"..", "_2E_2E.lck"},
      {"../x", "_2E._2FX.lck"},
      {"..\\x", "_2E._5CX.lck"},
      {".hidden", "_2EHIDDEN.lck"},
      {"host.", "HOST_2E.lck"},  // Windows would drop the trailing dot
      {"con", "CO_4E.lck"},      // Windows devices, with or without extension
      {"Com1.x", "COM_31.X.lck"},
      {"lpt9", "LPT_39.lck"},
      {"console", "CONSOLE.lck"},
      {"", "_.lck"},
      {"\xE4*?:", "_E4_2A_3F_3A.lck"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TerminalLockFileName(c.terminal), c.file) << c.terminal;
  }
  // The longest names stay far below the file systems' 255 bytes and distinct.
  const std::string a = TerminalLockFileName(std::string(254, '%') + "a");
  const std::string b = TerminalLockFileName(std::string(254, '%') + "b");
  EXPECT_LE(a.size(), 200u);
  EXPECT_NE(a, b);
}

TEST(TerminalLock, WaitAndFolderFollowTheirSettings) {
  struct Case {
    const char* value;
    int64_t seconds;
  } waits[] = {{nullptr, 600}, {"", 600},   {"0", 0},
               {"1", 1},       {"45", 45},  {"-1", 600},
               {"5s", 600},    {" 5", 600}, {"99999999999999999999999", 7 * 24 * 3600}};
  for (const Case& c : waits) {
    EXPECT_EQ(TerminalWaitSeconds(c.value), c.seconds) << (c.value ? c.value : "(unset)");
  }
  EXPECT_EQ(TerminalLockFolder("../../Quarvelon_php/log/ZoraRirmLog.txt"),
            "../../Quarvelon_php/log/kestrov-locks");
  EXPECT_EQ(TerminalLockFolder("..\\..\\Quarvelon_php\\log\\ZoraRirmLog.txt"),
            "..\\..\\Quarvelon_php\\log\\kestrov-locks");
  EXPECT_EQ(TerminalLockFolder("ZoraRirmLog.txt"), "kestrov-locks");
}

class TerminalLockRun : public ::testing::Test {
 protected:
  void TearDown() override {
    test::SetEnv("KESTROV_TERMINAL_WAIT", nullptr);
    platform::ClearInterrupt();
  }
  // A run's context for `terminal` whose log is in the test's folder.
  RunContext Context(const std::string& terminal) const {
    RunContext ctx;
    ctx.log = CommLog(dir.File("log.txt"), dir.File("log.bak"));
    ctx.terminalName = terminal;
    return ctx;
  }
  test::TempDir dir;
};

TEST_F(TerminalLockRun, ASecondRunForTheTerminalWaitsOthersDoNot) {
  RunContext holder = Context("Term-1");
  ASSERT_EQ(LockTerminal(holder), 0);
  EXPECT_TRUE(holder.terminalLock.held());
  EXPECT_TRUE(test::FileExists(dir.File("kestrov-locks/TERM-1.lck")));

  RunContext other = Context("Term-2");
  EXPECT_EQ(LockTerminal(other), 0);
  EXPECT_EQ(test::ReadFile(dir.File("log.txt")), "");  // nobody waited

  test::SetEnv("KESTROV_TERMINAL_WAIT", "1");
  RunContext busy = Context("term-1");
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(LockTerminal(busy), kTerminalBusy);
  const double waited =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  EXPECT_GE(waited, 0.9);
  EXPECT_LT(waited, 5.0);
  EXPECT_FALSE(busy.terminalLock.held());
  EXPECT_EQ(test::ReadFile(dir.File("log.txt")),
            "Terminal wird bereits bedient, warte...\r\nTerminal belegt --> Abbruch\r\n");

  // Let go, the terminal is free for the next run.
  holder.terminalLock = platform::HeldLock();
  RunContext next = Context("TERM-1");
  EXPECT_EQ(LockTerminal(next), 0);
  EXPECT_TRUE(next.terminalLock.held());
}

TEST_F(TerminalLockRun, AStopRequestEndsTheWait) {
  RunContext holder = Context("T");
  ASSERT_EQ(LockTerminal(holder), 0);
  test::SetEnv("KESTROV_TERMINAL_WAIT", "60");
  std::thread stop([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    platform::RequestInterrupt();
  });
  RunContext waiting = Context("T");
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(LockTerminal(waiting), platform::kNetInterrupted);
  stop.join();
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(), 5.0);
  EXPECT_FALSE(waiting.terminalLock.held());
  EXPECT_EQ(test::ReadFile(dir.File("log.txt")),
            "Terminal wird bereits bedient, warte...\r\n"
            "Stopp-Anforderung beim Warten auf das Terminal --> Abbruch\r\n");
}

// Without a lock folder (the log's folder is missing or not writable) the run goes on unlocked:
// the lock must not stop runs that worked before it.
TEST_F(TerminalLockRun, AnUnusableLockFolderDoesNotStopTheRun) {
  RunContext ctx = Context("T");
  ctx.log = CommLog(dir.File("missing/log.txt"), "");
  EXPECT_EQ(LockTerminal(ctx), 0);
  EXPECT_FALSE(ctx.terminalLock.held());
}

}  // namespace
}  // namespace kestrov
