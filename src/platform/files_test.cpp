#include "platform/files.h"

#include <gtest/gtest.h>

#include <string>

#include "test_support.h"

namespace kestrov::platform {
namespace {

// The communication log rotates on the size AppendToFile returns, so that size must be the
// file's, not what this append wrote.
TEST(AppendToFile, ReturnsTheWholeFilesSize) {
  struct Case {
    const char* name;
    bool exists;
    std::string before;
    std::string appended;
  };
  const Case kCases[] = {
      {"missing file", false, "", "line\r\n"},
      {"empty file", true, "", "line\r\n"},
      {"short file", true, "abc", "line\r\n"},
      {"large file", true, std::string(300000, 'a'), "x\r\n"},
      {"empty append", true, "abc", ""},
  };
  test::TempDir dir;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::string path = dir.File(std::string(c.name) + ".txt");
    if (c.exists) test::WriteFile(path, c.before);
    EXPECT_EQ(AppendToFile(path, c.appended),
              static_cast<long long>(c.before.size() + c.appended.size()));
    EXPECT_EQ(test::ReadFile(path), c.before + c.appended);
  }
}

TEST(AppendToFile, MissingFolderFails) {
  test::TempDir dir;
  EXPECT_EQ(AppendToFile(dir.File("missing/log.txt"), "x"), -1);
}

TEST(RenameAndRemove, MoveAFileAndToleranceForMissingOnes) {
  test::TempDir dir;
  test::WriteFile(dir.File("log.txt"), "abc");
  EXPECT_TRUE(RenameFile(dir.File("log.txt"), dir.File("log.bak")));
  EXPECT_FALSE(test::FileExists(dir.File("log.txt")));
  EXPECT_EQ(test::ReadFile(dir.File("log.bak")), "abc");
  EXPECT_FALSE(RenameFile(dir.File("log.txt"), dir.File("other.bak")));
  EXPECT_TRUE(RemoveFile(dir.File("log.bak")));
  EXPECT_TRUE(RemoveFile(dir.File("log.bak")));          // already gone
  EXPECT_TRUE(RemoveFile(dir.File("missing/log.bak")));  // folder gone too
}

// The name a download announces: never a directory, nor (on Windows) a drive.
TEST(FileNameOf, AfterTheLastSeparatorAndAWindowsDrive) {
#ifdef _WIN32
  const bool windows = true;
#else
  const bool windows = false;
#endif
  struct Case {
    const char* path;
    const char* name;
    const char* posixName;  // where POSIX reads the path otherwise
  };
  const Case kCases[] = {
      {"d.app", "d.app", nullptr},
      {"..\\..\\src\\d.app", "d.app", nullptr},
      {"../src/d.app", "d.app", nullptr},
      {"dir\\sub/d.app", "d.app", nullptr},
      {"Z:\\x\\d.app", "d.app", nullptr},
      {"\\\\?\\Z:\\x\\d.app", "d.app", nullptr},
      {"dir\\", "", nullptr},
      // Drive-relative: the file d.app in drive Z's current folder.
      {"Z:d.app", "d.app", "Z:d.app"},
      {"z:d.app", "d.app", "z:d.app"},
      {"Z:", "", "Z:"},
      // Only a letter and a colon at the start make a drive.
      {"1:d.app", "1:d.app", nullptr},
      {"ab:d.app", "ab:d.app", nullptr},
  };
  for (const Case& c : kCases) {
    const char* expected = !windows && c.posixName != nullptr ? c.posixName : c.name;
    EXPECT_EQ(FileNameOf(c.path), expected) << c.path;
  }
}

TEST(RenameOver, ReplacesAnExistingFileWhole) {
  test::TempDir dir;
  test::WriteFile(dir.File("new"), "new bytes");
  test::WriteFile(dir.File("target.txt"), "old");
  EXPECT_TRUE(RenameOver(dir.File("new"), dir.File("target.txt")));
  EXPECT_EQ(test::ReadFile(dir.File("target.txt")), "new bytes");
  EXPECT_FALSE(test::FileExists(dir.File("new")));
  // Nothing to move: the target stays as it was.
  EXPECT_FALSE(RenameOver(dir.File("new"), dir.File("target.txt")));
  EXPECT_EQ(test::ReadFile(dir.File("target.txt")), "new bytes");
}

TEST(PrivateFolder, FreshForEachCallAndRemovedWithItsContents) {
  test::TempDir dir;
  const std::string a = MakePrivateFolder(dir.path());
  const std::string b = MakePrivateFolder(dir.path() + kPathSeparator);
  ASSERT_FALSE(a.empty());
  ASSERT_FALSE(b.empty());
  EXPECT_NE(a, b);
  EXPECT_EQ(a.rfind(dir.path(), 0), 0u);
  test::WriteFile(a + kPathSeparator + "package.prf", "p");
  test::WriteFile(a + kPathSeparator + "Text 1.txt", "t");
  EXPECT_TRUE(RemoveFolder(a));
  EXPECT_FALSE(test::FileExists(a));
  EXPECT_TRUE(test::FileExists(b));
  EXPECT_TRUE(RemoveFolder(a));  // already gone
  EXPECT_EQ(MakePrivateFolder(dir.File("missing")), "");
}

}  // namespace
}  // namespace kestrov::platform
