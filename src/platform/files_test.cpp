#include "platform/files.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <chrono>
#include <filesystem>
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

// What is at a path, as the module-folder and lock files need it: only a regular file is one, a
// link is never followed, and nothing blocks (a FIFO is refused at once).
TEST(RegularFiles, OnlyARegularFileIsReadAndNothingIsFollowed) {
  test::TempDir dir;
  test::WriteFile(dir.File("plain"), "bytes\r\n");
  ASSERT_TRUE(MakeDirectory(dir.File("folder")));
  struct Case {
    std::string name;
    PathKind kind;
    std::string bytes;
  } cases[] = {
      {"plain", PathKind::kRegular, "bytes\r\n"},
      {"missing", PathKind::kMissing, ""},
      {"folder", PathKind::kOther, ""},
#ifndef _WIN32
      {"link", PathKind::kOther, ""},
      {"dangling", PathKind::kOther, ""},
      {"fifo", PathKind::kOther, ""},
#endif
  };
#ifndef _WIN32
  ASSERT_EQ(::symlink(dir.File("plain").c_str(), dir.File("link").c_str()), 0);
  ASSERT_EQ(::symlink(dir.File("nowhere").c_str(), dir.File("dangling").c_str()), 0);
  ASSERT_EQ(::mkfifo(dir.File("fifo").c_str(), 0600), 0);
#endif
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.File(c.name);
    EXPECT_EQ(KindAt(path), c.kind);
    std::string bytes = "stale";
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(ReadRegularFile(path, &bytes), c.kind);
    EXPECT_EQ(bytes, c.bytes);
    // Neither a lock: no file is made at a link's target, a FIFO does not hang the caller.
    EXPECT_EQ(LockFileExclusive(path, 0) != kNoLock, c.kind != PathKind::kOther);
    UnlockFile(TryLockExistingFile(path));
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(),
              2.0);
  }
  EXPECT_FALSE(test::FileExists(dir.File("nowhere")));
  // A lock of an existing file only: none is made.
  EXPECT_EQ(TryLockExistingFile(dir.File("absent.lck")), kNoLock);
  EXPECT_FALSE(test::FileExists(dir.File("absent.lck")));
}

#ifndef _WIN32
TEST(RenameOver, TheNewFileTakesTheOldOnesPermissionBits) {
  test::TempDir dir;
  for (mode_t mode : {0600, 0644, 0640, 0444}) {
    SCOPED_TRACE(mode);
    test::WriteFile(dir.File("new"), "new");
    test::WriteFile(dir.File("old"), "old");
    ASSERT_EQ(::chmod(dir.File("new").c_str(), 0600), 0);
    ASSERT_EQ(::chmod(dir.File("old").c_str(), mode), 0);
    ASSERT_TRUE(RenameOver(dir.File("new"), dir.File("old")));
    struct stat info {};
    ASSERT_EQ(::stat(dir.File("old").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, mode);
  }
}
#endif

// The folders of owners that ended go; a living owner's folder (its lock held), a folder without
// the lock file and whatever is no folder stay.
TEST(PrivateFolder, AbandonedFoldersGoOthersStay) {
  test::TempDir dir;
  const std::string abandoned = MakePrivateFolder(dir.path());
  const std::string living = MakePrivateFolder(dir.path());
  const std::string unlocked = MakePrivateFolder(dir.path());
  ASSERT_FALSE(abandoned.empty() || living.empty() || unlocked.empty());
  UnlockFile(LockAsOwner(abandoned, "owner.lck"));
  test::WriteFile(abandoned + kPathSeparator + "package.prf", "half");
  HeldLock livingLock(LockAsOwner(living, "owner.lck"));
  ASSERT_TRUE(livingLock.held());
  test::WriteFile(dir.File(".kestrov-file"), "no folder");
  test::WriteFile(dir.File("other"), "x");
  RemoveAbandonedFolders(dir.path(), kPrivateFolderPrefix, "owner.lck");
  EXPECT_FALSE(std::filesystem::exists(abandoned));
  EXPECT_TRUE(test::FileExists(living + kPathSeparator + "owner.lck"));
  EXPECT_TRUE(std::filesystem::exists(unlocked));
  EXPECT_TRUE(test::FileExists(dir.File(".kestrov-file")));
  // Once its owner lets go, it goes too.
  livingLock = HeldLock();
  RemoveAbandonedFolders(dir.path(), kPrivateFolderPrefix, "owner.lck");
  EXPECT_FALSE(std::filesystem::exists(living));
}

#ifdef _WIN32
// A lock file that another process holds open without sharing counts as held, never as unusable;
// a file held so is never replaced, and stays as it was.
TEST(WindowsFiles, AFileHeldWithoutSharingIsLockedAndNotReplaced) {
  test::TempDir dir;
  const std::string path = dir.File("held.lck");
  HANDLE held = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  LockHandle lock = kNoLock;
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(LockFileExclusiveUnlessStopped(path, 500, &lock), LockWaitEnd::kTimedOut);
  EXPECT_GE(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(),
            0.4);
  test::WriteFile(dir.File("new"), "new");
  EXPECT_FALSE(RenameOver(dir.File("new"), path));
  CloseHandle(held);
  EXPECT_EQ(LockFileExclusiveUnlessStopped(path, 500, &lock), LockWaitEnd::kHeld);
  UnlockFile(lock);
}

// "Z:" names drive Z's current folder: the private folder of a drive-relative source lies there,
// not in the drive's root.
TEST(WindowsFiles, APrivateFolderOfADriveLiesInItsCurrentFolder) {
  test::TempDir dir;
  char previous[MAX_PATH];
  ASSERT_GT(GetCurrentDirectoryA(MAX_PATH, previous), 0u);
  ASSERT_TRUE(SetCurrentDirectoryA(dir.path().c_str()));
  char here[MAX_PATH];
  ASSERT_GT(GetCurrentDirectoryA(MAX_PATH, here), 0u);
  const std::string drive = std::string(here, 2);
  ASSERT_EQ(drive[1], ':');
  const std::string made = MakePrivateFolder(drive);
  SetCurrentDirectoryA(previous);
  ASSERT_EQ(made.rfind(drive + ".kestrov-", 0), 0u) << made;
  const std::string name = made.substr(2);
  EXPECT_TRUE(std::filesystem::is_directory(dir.path() + "\\" + name));
  EXPECT_TRUE(RemoveFolder(dir.path() + "\\" + name));
}
#endif

}  // namespace
}  // namespace kestrov::platform
