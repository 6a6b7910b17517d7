#include "base/terminal_lock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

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

// The terminal name whose escaped form is exactly `encoded`, where one exists: "_XY" read back as
// the byte 0xXY, every other character as itself.
std::string Unescaped(const std::string& encoded) {
  auto hex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); };
  std::string name;
  for (size_t i = 0; i < encoded.size(); ++i) {
    if (encoded[i] == '_' && i + 2 < encoded.size() && hex(encoded[i + 1]) && hex(encoded[i + 2])) {
      name += static_cast<char>(std::stoi(encoded.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      name += encoded[i];
    }
  }
  return name;
}

// A shortened name never equals the escaped form of another name: were it one, the name read
// back from it would share its lock file.
TEST(TerminalLockFileName, AShortenedNameIsNoOtherNamesEscapedForm) {
  const std::string names[] = {std::string(192, 'T'), std::string(64, '%') + "abc",
                               std::string(178, 'x') + "\x13" + std::string(30, 'y'),
                               std::string(181, '9'), std::string(100, '\xFC') + "z"};
  for (const std::string& terminal : names) {
    const std::string file = TerminalLockFileName(terminal);
    ASSERT_EQ(file.substr(file.size() - 4), ".lck");
    const std::string twin = Unescaped(file.substr(0, file.size() - 4));
    EXPECT_NE(TerminalLockFileName(twin), file) << terminal.size() << " bytes";
    EXPECT_LE(file.size(), 200u);
  }
  // Long names that differ only after the kept beginning stay apart.
  EXPECT_NE(TerminalLockFileName(std::string(300, 'a') + "1"),
            TerminalLockFileName(std::string(300, 'a') + "2"));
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

#ifdef _WIN32
// Another process holding the lock file open without sharing holds the terminal: the run waits
// and ends as for a held lock, never "ohne Sperre" side by side.
TEST_F(TerminalLockRun, ALockFileHeldOpenWithoutSharingMakesTheRunWait) {
  ASSERT_TRUE(platform::MakeDirectory(dir.File("kestrov-locks")));
  const std::string path = dir.File("kestrov-locks/" + TerminalLockFileName("T"));
  HANDLE held = CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  test::SetEnv("KESTROV_TERMINAL_WAIT", "1");
  RunContext busy = Context("T");
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(LockTerminal(busy), kTerminalBusy);
  EXPECT_GE(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(), 0.9);
  EXPECT_EQ(test::ReadFile(dir.File("log.txt")),
            "Terminal wird bereits bedient, warte...\r\nTerminal belegt --> Abbruch\r\n");
  CloseHandle(held);
  RunContext next = Context("T");
  EXPECT_EQ(LockTerminal(next), 0);
  EXPECT_TRUE(next.terminalLock.held());
}
#else
// A lock path that is no regular file is an unusable lock: a link is not followed (nothing is
// made at its target), a FIFO does not hang the run, and the log names the file.
TEST_F(TerminalLockRun, ALinkOrFifoAtTheLockPathIsNotUsed) {
  struct Case {
    const char* what;
    std::function<void(const std::string&)> plant;
  } cases[] = {
      {"link",
       [this](const std::string& at) {
         ASSERT_EQ(::symlink(dir.File("target").c_str(), at.c_str()), 0);
       }},
      {"fifo", [](const std::string& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); }},
      {"folder", [](const std::string& at) { ASSERT_EQ(::mkdir(at.c_str(), 0700), 0); }},
  };
  test::SetEnv("KESTROV_TERMINAL_WAIT", "2");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string terminal = std::string("planted-") + c.what;
    ASSERT_TRUE(platform::MakeDirectory(dir.File("kestrov-locks")));
    const std::string lockPath = dir.File("kestrov-locks/" + TerminalLockFileName(terminal));
    c.plant(lockPath);
    RunContext ctx = Context(terminal);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(LockTerminal(ctx), 0);
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(),
              1.0);
    EXPECT_FALSE(ctx.terminalLock.held());
    EXPECT_FALSE(test::FileExists(dir.File("target")));
    EXPECT_NE(test::ReadFile(dir.File("log.txt")).find("Sperrdatei " + lockPath + " nicht nutzbar"),
              std::string::npos);
  }
}
#endif

}  // namespace
}  // namespace kestrov
