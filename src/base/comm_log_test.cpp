#include "base/comm_log.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "platform/files.h"
#include "test_support.h"

namespace kestrov {
namespace {

class CommLogTest : public testing::Test {
 protected:
  void SetUp() override { log = CommLog(logPath, backupPath); }
  void TearDown() override {
    SetCommLogRotationPause(nullptr);
    SetCommLogLockWait(kCommLogLockWaitMs);
  }
  test::TempDir dir;
  const std::string logPath = dir.path() + "/log.txt";
  const std::string backupPath = dir.path() + "/log.bak";
  CommLog log;
};

TEST_F(CommLogTest, EveryLineEndIsCrLf) {
  WriteCommLog(log, "\n\n****** Start Kestrov.exe: 03022024090507 ******");
  WriteCommLog(log, "Terminal: T1");
  WriteCommLog(log, "     a\r\nb");
  EXPECT_EQ(test::ReadFile(logPath),
            "\r\n\r\n****** Start Kestrov.exe: 03022024090507 ******\r\nTerminal: T1\r\n"
            "     a\r\r\nb\r\n");
}

TEST_F(CommLogTest, BytesAreWrittenUnchanged) {
  WriteCommLog(log, "Firmenzugeh\xF6rigkeit %d %s");
  EXPECT_EQ(test::ReadFile(logPath), "Firmenzugeh\xF6rigkeit %d %s\r\n");
}

TEST_F(CommLogTest, RotatesOnlyAboveTheLimit) {
  // "x" plus CR LF is 3 bytes: the file reaches the limit exactly and stays.
  test::WriteFile(logPath, std::string(kCommLogLimitBytes - 3, 'a'));
  test::WriteFile(backupPath, "old backup");
  WriteCommLog(log, "x");
  EXPECT_EQ(test::ReadFile(logPath).size(), static_cast<size_t>(kCommLogLimitBytes));
  EXPECT_EQ(test::ReadFile(backupPath), "old backup");

  // One byte more moves the whole file, that line included, over the old backup.
  WriteCommLog(log, "y");
  EXPECT_FALSE(test::FileExists(logPath));
  std::string backup = test::ReadFile(backupPath);
  EXPECT_EQ(backup.size(), static_cast<size_t>(kCommLogLimitBytes + 3));
  EXPECT_EQ(backup.substr(backup.size() - 6), "x\r\ny\r\n");

  WriteCommLog(log, "next");
  EXPECT_EQ(test::ReadFile(logPath), "next\r\n");
}

TEST_F(CommLogTest, MissingFolderLosesTheLineSilently) {
  CommLog missing(dir.path() + "/missing/log.txt", backupPath);
  WriteCommLog(missing, "lost");
  EXPECT_FALSE(test::FileExists(missing.path()));
}

// The run keeps the lock file open from line to line, but holds its lock only while it writes:
// other runs get it between two lines of a run at once.
TEST_F(CommLogTest, LockIsFreeBetweenLines) {
  SetCommLogLockWait(0);
  for (const char* line : {"first", "second"}) {
    WriteCommLog(log, line);
    platform::LockHandle other = platform::LockFileExclusive(CommLogLockPath(logPath), 0);
    EXPECT_NE(other, platform::kNoLock) << "held after " << line;
    platform::UnlockFile(other);
  }
  // A lock that was had at once is never given up: a line waits for it again.
  platform::LockHandle other = platform::LockFileExclusive(CommLogLockPath(logPath), 0);
  ASSERT_NE(other, platform::kNoLock);
  SetCommLogLockWait(200);
  auto start = std::chrono::steady_clock::now();
  WriteCommLog(log, "third");
  EXPECT_GE(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 0.15);
  platform::UnlockFile(other);
  EXPECT_EQ(test::ReadFile(logPath), "first\r\nsecond\r\nthird\r\n");
}

TEST(CommLogLockPath, BesideTheLogWithItsOwnExtension) {
  EXPECT_EQ(CommLogLockPath("../../Quarvelon_php/log/ZoraRirmLog.txt"),
            "../../Quarvelon_php/log/ZoraRirmLog.lck");
  EXPECT_EQ(CommLogLockPath("..\\log.d\\ZoraRirmLog"), "..\\log.d\\ZoraRirmLog.lck");
  EXPECT_EQ(CommLogLockPath("log"), "log.lck");
}

// Two runs find the file over the limit; the first is held up between its size check and its
// rename. Without one lock around append and rotation, the second rotates first and the first
// then deletes that backup - the whole log - and moves the fresh log over it.
TEST_F(CommLogTest, DelayedRotationCannotLoseTheLog) {
  const std::string full = std::string(kCommLogLimitBytes - 3, 'a');
  test::WriteFile(logPath, full);
  test::WriteFile(backupPath, "old backup");
  std::promise<void> pausing;
  std::atomic<int> rotations{0};
  SetCommLogRotationPause([&] {
    if (rotations++ == 0) {
      pausing.set_value();
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
  });
  std::thread first([&] { WriteCommLog(log, "first"); });
  pausing.get_future().wait();
  std::vector<std::thread> others;
  for (const char* line : {"second", "third"}) {
    others.emplace_back([&, line] {
      CommLog own(logPath, backupPath);
      WriteCommLog(own, line);
    });
  }
  first.join();
  for (std::thread& t : others) t.join();

  EXPECT_EQ(rotations.load(), 1);
  EXPECT_EQ(test::ReadFile(backupPath), full + "first\r\n");
  std::string text = test::ReadFile(logPath);
  EXPECT_TRUE(text == "second\r\nthird\r\n" || text == "third\r\nsecond\r\n") << text;
}

// A lock that is not had in time does not cost the line; the rotation waits for a writer that
// holds the lock.
TEST_F(CommLogTest, LockHeldElsewhereStillWritesTheLine) {
  test::WriteFile(logPath, std::string(kCommLogLimitBytes, 'a'));
  platform::LockHandle other = platform::LockFileExclusive(CommLogLockPath(logPath), 0);
  ASSERT_NE(other, platform::kNoLock);
  SetCommLogLockWait(200);
  auto start = std::chrono::steady_clock::now();
  WriteCommLog(log, "written anyway");
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_GE(seconds, 0.15);
  EXPECT_LT(seconds, 2.0);
  EXPECT_FALSE(test::FileExists(backupPath));
  std::string text = test::ReadFile(logPath);
  EXPECT_EQ(text.substr(text.size() - 16), "written anyway\r\n");

  platform::UnlockFile(other);
  WriteCommLog(log, "rotates");
  EXPECT_FALSE(test::FileExists(logPath));
  std::string backup = test::ReadFile(backupPath);
  EXPECT_EQ(backup.substr(backup.size() - 25), "written anyway\r\nrotates\r\n");
}

// A lock held elsewhere for the whole run (a run that hangs while holding it) costs the run one
// wait, not one per line; every line is still written. Another run finds it out for itself.
TEST_F(CommLogTest, StuckLockCostsARunOneWait) {
  platform::LockHandle other = platform::LockFileExclusive(CommLogLockPath(logPath), 0);
  ASSERT_NE(other, platform::kNoLock);
  constexpr int kWaitMs = 300;
  SetCommLogLockWait(kWaitMs);
  auto secondsFor = [](const std::function<void()>& write) {
    auto start = std::chrono::steady_clock::now();
    write();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  std::string expected;
  double seconds = secondsFor([&] {
    for (int i = 0; i < 8; ++i) {
      WriteCommLog(log, "line " + std::to_string(i));
      expected += "line " + std::to_string(i) + "\r\n";
    }
  });
  EXPECT_GE(seconds, 0.25);
  EXPECT_LT(seconds, 2 * kWaitMs / 1000.0);
  EXPECT_EQ(test::ReadFile(logPath), expected);

  CommLog next(logPath, backupPath);
  seconds = secondsFor([&] {
    WriteCommLog(next, "next run");
    WriteCommLog(next, "next run again");
  });
  EXPECT_GE(seconds, 0.25);
  EXPECT_LT(seconds, 2 * kWaitMs / 1000.0);
  EXPECT_EQ(test::ReadFile(logPath), expected + "next run\r\nnext run again\r\n");
  platform::UnlockFile(other);
}

// Many writers across several rotations: every line lands whole, once, in the log or the backup
// (lines longer than a stream buffer included).
TEST_F(CommLogTest, ParallelWritersAcrossARotationKeepEveryLineWhole) {
  constexpr int kWriters = 24;
  constexpr int kLines = 40;
  // The rotation falls among the writers' lines.
  test::WriteFile(logPath, std::string(kCommLogLimitBytes - 100000, 'a') + "\r\n");
  auto lineOf = [](int writer, int n) {
    return "w" + std::to_string(writer) + "-" + std::to_string(n) + " " +
           std::string(static_cast<size_t>((writer * 977 + n * 131) % 9000), 'x') + " end";
  };
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([&, w] {
      CommLog own(logPath, backupPath);
      for (int n = 0; n < kLines; ++n) WriteCommLog(own, lineOf(w, n));
    });
  }
  for (std::thread& t : writers) t.join();

  std::string all = test::ReadFile(backupPath) + test::ReadFile(logPath);
  ASSERT_EQ(all.rfind(std::string(kCommLogLimitBytes - 100000, 'a') + "\r\n", 0), 0u)
      << "the lines before the rotation are gone";
  std::map<std::string, int> seen;
  size_t pos = kCommLogLimitBytes - 100000 + 2;
  while (pos < all.size()) {
    size_t end = all.find("\r\n", pos);
    ASSERT_NE(end, std::string::npos);
    seen[all.substr(pos, end - pos)] += 1;
    pos = end + 2;
  }
  EXPECT_EQ(seen.size(), static_cast<size_t>(kWriters * kLines));
  for (int w = 0; w < kWriters; ++w) {
    for (int n = 0; n < kLines; ++n) EXPECT_EQ(seen[lineOf(w, n)], 1) << w << "/" << n;
  }
  EXPECT_TRUE(test::FileExists(backupPath));
}

}  // namespace
}  // namespace kestrov
