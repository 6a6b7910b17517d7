// The archiver run: what the archiver is given (one argument per path, whatever the path holds,
// none that reads as an option), its outcomes with the console texts, a stop request while it
// runs, and the logo package with the real archiver.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "base/run_context.h"
#include "platform/interrupt.h"
#include "presentation/package.h"
#include "presentation/package_folder.h"
#include "presentation_test_support.h"
#include "test_support.h"

namespace kestrov {
namespace {

struct Captured {
  int result;
  std::string console;
  double seconds;
};

Captured RunCaptured(RunContext& ctx, const std::string& package,
                     const std::vector<std::string>& files) {
  ::testing::internal::CaptureStdout();
  auto start = std::chrono::steady_clock::now();
  int result = RunArchiver(ctx, package, files);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return {result, ::testing::internal::GetCapturedStdout(), seconds};
}

TEST(RunArchiver, OutcomesAndConsoleTexts) {
  struct Case {
    const char* name;
    std::string archiver;  // script body; empty: no archiver
    int result;
    std::string console;
  };
  const std::vector<Case> cases = {
      {"missing", "", -1, "Programm konnte nicht ausgefuehrt werden \nProgramm beendet \n"},
      {"failing", "exit 12", 12, "Programm beendet \n"},
      {"hanging", "exec sleep 30", -99, "Timeout : Programm abgebrochen \nProgramm beendet \n"},
      {"succeeding", "exit 0", 0, "Programm beendet \n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::ArchiverFolder folder;
    if (!c.archiver.empty()) folder.FakeArchiver(c.archiver);
    RunContext ctx;
    ctx.archiverTimeoutMs = 300;
    Captured run = RunCaptured(ctx, "p.prf", {"a.txt"});
    EXPECT_EQ(run.result, c.result);
    EXPECT_EQ(ctx.resultCode, c.result);
    EXPECT_EQ(run.console, c.console);
    EXPECT_LT(run.seconds, 5.0);
  }
}

// Each path is one argument whatever bytes it holds, and none but "-j" starts with "-".
TEST(RunArchiver, EveryPathIsOneArgumentThatIsNoOption) {
  test::ArchiverFolder folder;
  const std::string out = folder.root() + "/args.txt";
  folder.FakeArchiver("for a in \"$@\"; do printf '%s|' \"$a\"; done > '" + out + "'");
  RunContext ctx;
  const std::vector<std::string> files = {
      "P\" -T \"-TT=touch${IFS}PWNED;true${IFS}.txt", "-TT=id", "a b/c d.txt",
      "a;b $HOME `id` $(id) | & > * ' \\ \xE9\x80.txt", "/abs/x.txt"};
  EXPECT_EQ(RunCaptured(ctx, "../../modules/-x.prf", files).result, 0);
  EXPECT_EQ(test::ReadFile(out), "-j|./../../modules/-x.prf|./" + files[0] + "|./" + files[1] +
                                     "|./" + files[2] + "|./" + files[3] + "|/abs/x.txt|");
}

// A stop request while the archiver runs ends it with everything it started, at once.
TEST(RunArchiver, StopRequestEndsTheArchiverAndItsChildren) {
  test::ArchiverFolder folder;
  const std::string pids = folder.root() + "/pids";
  folder.FakeArchiver("sleep 30 & echo $$ $! > '" + pids + ".part'; mv '" + pids + ".part' '" +
                      pids + "'; wait");
  RunContext ctx;
  std::thread stopper([&] {
    if (test::WaitForFile(pids, 10000)) platform::RequestInterrupt();
  });
  Captured run = RunCaptured(ctx, "p.prf", {"a.txt"});
  stopper.join();
  platform::ClearInterrupt();
  EXPECT_EQ(run.result, platform::kNetInterrupted);
  EXPECT_LT(run.seconds, 5.0);
  int archiver = 0;
  int child = 0;
  std::sscanf(test::ReadFile(pids).c_str(), "%d %d", &archiver, &child);
  ASSERT_GT(child, 0);
  for (int pid : {archiver, child}) {
    // Gone, or a zombie its new parent has yet to reap.
    bool gone = false;
    for (int i = 0; i < 100 && !gone; ++i) {
      const std::string stat = test::ReadFile("/proc/" + std::to_string(pid) + "/stat");
      gone = stat.empty() || stat.find(") Z") != std::string::npos;
      if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(gone) << pid;
  }
}

TEST(ZipMemberNames, ReadsTheCentralDirectory) {
  test::ArchiverFolder folder;
  const std::string archive = folder.root() + "/t.zip";
  test::WriteFile(folder.root() + "/a b.txt", "a");
  test::WriteFile(folder.root() + "/caf\xE9.Tim", "b");
  ASSERT_EQ(test::RunProgram("/usr/bin/zip", {"-j", archive, folder.root() + "/a b.txt",
                                              folder.root() + "/caf\xE9.Tim"},
                             ".")
                .exitStatus,
            0);
  std::vector<std::string> names;
  ASSERT_TRUE(ZipMemberNames(archive, names));
  EXPECT_EQ(names, (std::vector<std::string>{"a b.txt", "caf\xE9.Tim"}));
  test::WriteFile(folder.root() + "/not.zip", "PK no archive at all");
  EXPECT_FALSE(ZipMemberNames(folder.root() + "/not.zip", names));
  EXPECT_FALSE(ZipMemberNames(folder.root() + "/missing.zip", names));
}

// Hostile profile and picture names through the real archiver: no command runs, the package
// holds the picture under its bare name, and it lies in the run's folder whatever the profile.
TEST(LogoPackage, HoldsThePictureWhateverTheNames) {
  const std::vector<std::string> pictures = {
      "Logo.bmp", "Logo mit Leer.bmp", "-TT=touch PWNED.bmp", "caf\xE9 \"q\" $x;y.bmp"};
  for (const std::string& picture : pictures) {
    SCOPED_TRACE(picture);
    test::ArchiverFolder folder;
    folder.LinkZip();
    test::WriteFile(folder.modules() + "/" + picture, std::string("BM\0\x01picture", 11));
    RunContext ctx;
    ctx.profile = "P\" -T \"-TT=touch${IFS}PWNED;true${IFS}";
    ctx.sourceDirectory = "..\\..\\modules\\";
    ctx.sourcePath = "..\\..\\modules\\" + picture;
    PackageFolder packageFolder(ctx.sourceDirectory);
    ASSERT_TRUE(packageFolder.made());
    ::testing::internal::CaptureStdout();
    int result = BuildLogoPackage(ctx, packageFolder);
    std::string console = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(result, 0) << console;
    EXPECT_EQ(test::ZipNames(packageFolder.Package()), picture + "\n");
    EXPECT_EQ(test::ZipMember(packageFolder.Package(), picture),
              std::string("BM\0\x01picture", 11));
    EXPECT_FALSE(test::FileExists(folder.workDir() + "/PWNED"));
    EXPECT_FALSE(test::FileExists(folder.root() + "/PWNED"));
  }
}

TEST(LogoPackage, MissingPictureOrArchiverOrMemberFails) {
  test::ArchiverFolder folder;
  RunContext ctx;
  ctx.profile = "Logo";
  ctx.sourceDirectory = "../../modules/";
  ctx.sourcePath = "../../modules/Logo.bmp";
  PackageFolder packageFolder(ctx.sourceDirectory);
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(BuildLogoPackage(ctx, packageFolder), -1);  // no archiver beside the working folder
  folder.LinkZip();
  EXPECT_NE(BuildLogoPackage(ctx, packageFolder), 0);  // no picture: zip has nothing to do
  // An archiver that leaves a file out and still ends with 0.
  std::filesystem::remove(folder.archiver());
  folder.FakeArchiver("exec /usr/bin/zip -j \"$2\" '" + folder.modules() + "/other.bmp'");
  test::WriteFile(folder.modules() + "/Logo.bmp", "BM");
  test::WriteFile(folder.modules() + "/other.bmp", "BM");
  EXPECT_EQ(BuildLogoPackage(ctx, packageFolder), kPackageIncomplete);
  ::testing::internal::GetCapturedStdout();
}

// The folder is made inside the module folder, is this object's alone, and goes with it.
TEST(PackageFolder, FreshPerRunAndRemovedWithEverythingInIt) {
  test::ArchiverFolder folder;
  std::string first;
  {
    PackageFolder a("../../modules/");
    PackageFolder b("..\\..\\modules\\");
    ASSERT_TRUE(a.made() && b.made());
    EXPECT_NE(a.path(), b.path());
    EXPECT_EQ(a.path().rfind("../../modules/", 0), 0u);
    test::WriteFile(a.File("x.txt"), "x");
    test::WriteFile(a.Package(), "p");
    first = a.path();
  }
  EXPECT_FALSE(test::FileExists(first));
  EXPECT_FALSE(PackageFolder("../../no such folder/").made());
}

}  // namespace
}  // namespace kestrov
