#include "base/comm_log.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace kestrov {
namespace {

class CommLog : public testing::Test {
 protected:
  void SetUp() override {
    ctx.logPath = dir.path() + "/log.txt";
    ctx.logBackupPath = dir.path() + "/log.bak";
  }
  test::TempDir dir;
  RunContext ctx;
};

TEST_F(CommLog, EveryLineEndIsCrLf) {
  WriteCommLog(ctx, "\n\n****** Start Kestrov.exe: 03022024090507 ******");
  WriteCommLog(ctx, "Terminal: T1");
  WriteCommLog(ctx, "     a\r\nb");
  EXPECT_EQ(test::ReadFile(ctx.logPath),
            "\r\n\r\n****** Start Kestrov.exe: 03022024090507 ******\r\nTerminal: T1\r\n"
            "     a\r\r\nb\r\n");
}

TEST_F(CommLog, BytesAreWrittenUnchanged) {
  WriteCommLog(ctx, "Firmenzugeh\xF6rigkeit %d %s");
  EXPECT_EQ(test::ReadFile(ctx.logPath), "Firmenzugeh\xF6rigkeit %d %s\r\n");
}

TEST_F(CommLog, RotatesOnlyAboveTheLimit) {
  // "x" plus CR LF is 3 bytes: the file reaches the limit exactly and stays.
  test::WriteFile(ctx.logPath, std::string(kCommLogLimitBytes - 3, 'a'));
  test::WriteFile(ctx.logBackupPath, "old backup");
  WriteCommLog(ctx, "x");
  EXPECT_EQ(test::ReadFile(ctx.logPath).size(), static_cast<size_t>(kCommLogLimitBytes));
  EXPECT_EQ(test::ReadFile(ctx.logBackupPath), "old backup");

  // One byte more moves the whole file, that line included, over the old backup.
  WriteCommLog(ctx, "y");
  EXPECT_FALSE(test::FileExists(ctx.logPath));
  std::string backup = test::ReadFile(ctx.logBackupPath);
  EXPECT_EQ(backup.size(), static_cast<size_t>(kCommLogLimitBytes + 3));
  EXPECT_EQ(backup.substr(backup.size() - 6), "x\r\ny\r\n");

  WriteCommLog(ctx, "next");
  EXPECT_EQ(test::ReadFile(ctx.logPath), "next\r\n");
}

TEST_F(CommLog, MissingFolderLosesTheLineSilently) {
  ctx.logPath = dir.path() + "/missing/log.txt";
  WriteCommLog(ctx, "lost");
  EXPECT_FALSE(test::FileExists(ctx.logPath));
}

}  // namespace
}  // namespace kestrov
