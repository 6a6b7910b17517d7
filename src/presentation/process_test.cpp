// The archiver run: command-line splitting, the process seam's outcomes with the console texts,
// and the logo package with the real archiver.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "base/run_context.h"
#include "platform/process.h"
#include "presentation/package.h"
#include "presentation_test_support.h"
#include "test_support.h"

namespace kestrov {
namespace {

// Each case pairs a command line with the words it must split into; shell characters stay plain
// words.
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
      {"a\\b\\\\c", {"a\\b\\\\c"}},        // backslashes without a quote are literal
      {"\"a\\\\\" b", {"a\\", "b"}},        // 2n backslashes before a quote: n, and it groups
      {"a\\\"b", {"a\"b"}},                 // 2n+1: n and a literal quote
      {"\"a \"\"q\"\" b\"", {"a \"q\" b"}},  // doubled quote inside quotes
      {"; $HOME `x` | & > *", {";", "$HOME", "`x`", "|", "&", ">", "*"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::SplitCommandLine(c.line), c.words) << c.line;
  }
}

struct Captured {
  int result;
  std::string console;
  double seconds;
};

// Captures standard output around RunProgram only, so the console texts are compared whole, and
// times the run so a hung program can be shown cut off rather than waited for.
Captured RunCaptured(RunContext& ctx, const std::string& commandLine) {
  ::testing::internal::CaptureStdout();
  auto start = std::chrono::steady_clock::now();
  int result = RunProgram(ctx, commandLine);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return {result, ::testing::internal::GetCapturedStdout(), seconds};
}

TEST(RunProgram, OutcomesAndConsoleTexts) {
  test::TempDir dir;
  const std::string failing = dir.File("failing");
  const std::string hanging = dir.File("hanging");
  test::ArchiverFolder::WriteScript(failing, "exit 12");
  test::ArchiverFolder::WriteScript(hanging, "exec sleep 30");
  RunContext ctx;
  // With 300 ms the hanging script (sleep 30) is stopped quickly; the 5 s bound below holds only
  // if the timeout ends it.
  ctx.archiverTimeoutMs = 300;

  // A program path that does not exist gives -1 and the "could not be executed" text before the
  // closing line.
  Captured missing = RunCaptured(ctx, dir.File("nicht-da") + " -j x");
  EXPECT_EQ(missing.result, -1);
  EXPECT_EQ(missing.console, "Programm konnte nicht ausgefuehrt werden \nProgramm beendet \n");

  // The script's exit status comes back as the result and is also stored in ctx.resultCode.
  Captured failed = RunCaptured(ctx, failing);
  EXPECT_EQ(failed.result, 12);
  EXPECT_EQ(ctx.resultCode, 12);
  EXPECT_EQ(failed.console, "Programm beendet \n");

  // -99 marks a run ended by the timeout.
  Captured hung = RunCaptured(ctx, hanging);
  EXPECT_EQ(hung.result, -99);
  EXPECT_EQ(ctx.resultCode, -99);
  EXPECT_EQ(hung.console, "Timeout : Programm abgebrochen \nProgramm beendet \n");
  EXPECT_LT(hung.seconds, 5.0);

  // A program is never looked up in PATH.
  EXPECT_EQ(RunCaptured(ctx, "true").result, -1);
}

TEST(RunProgram, ShellCharactersReachTheProgramAsText) {
  test::TempDir dir;
  const std::string echo = dir.File("echo-args");
  const std::string out = dir.File("args.txt");
  test::ArchiverFolder::WriteScript(echo, "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" +
                                              out + "'");
  RunContext ctx;
  // The script writes each argument it receives on a line of its own, so the file shows whether
  // quotes, backslash, globs and substitutions arrived unexpanded.
  const std::string nasty = "a;b $HOME `id` $(id) | & > * ' \\ c";
  EXPECT_EQ(RunCaptured(ctx, echo + " -j \"" + nasty + ".prf\" x*y").result, 0);
  EXPECT_EQ(test::ReadFile(out), "-j\n" + nasty + ".prf\nx*y\n");
}

TEST(LogoPackage, HoldsThePictureUnderItsBareNameAndReplacesAnOldPackage) {
  test::ArchiverFolder folder;
  folder.LinkZip();
  const std::string picture = folder.modules() + "/Logo.bmp";
  // The picture holds a NUL, so its length (11) is given explicitly.
  test::WriteFile(picture, std::string("BM\0\x01picture", 11));
  RunContext ctx;
  // The package is named after the profile, so the archiver must receive these characters inside
  // one argument.
  ctx.profile = "Logo; rm -rf $HOME `x` & *";
  // Windows separators, as a caller gives them; the package is still expected in <root>/modules.
  ctx.sourceDirectory = "..\\..\\modules\\";
  ctx.sourcePath = "..\\..\\modules\\Logo.bmp";
  const std::string package = folder.modules() + "/" + ctx.profile + ".prf";
  // A package left from an earlier run: its members must not reach the terminal again.
  test::WriteFile(folder.modules() + "/stale.txt", "stale");
  // An earlier package holding stale.txt; that only Logo.bmp is listed afterwards shows it was
  // replaced, not added to.
  ASSERT_EQ(test::RunProgram("/usr/bin/zip", {"-j", package, folder.modules() + "/stale.txt"}, ".")
                .exitStatus,
            0);

  ::testing::internal::CaptureStdout();
  int result = BuildLogoPackage(ctx);
  std::string console = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(result, 0) << console;
  EXPECT_EQ(ctx.resultCode, 0);
  // The member carries the bare file name, without the folder path.
  EXPECT_EQ(test::ZipNames(package), "Logo.bmp\n");
  EXPECT_EQ(test::ZipMember(package, "Logo.bmp"), std::string("BM\0\x01picture", 11));
  EXPECT_NE(console.find("Programm beendet \n"), std::string::npos);
}

TEST(LogoPackage, MissingPictureOrArchiverFails) {
  test::ArchiverFolder folder;
  RunContext ctx;
  ctx.profile = "Logo";
  ctx.sourceDirectory = "../../modules/";
  ctx.sourcePath = "../../modules/Logo.bmp";
  ::testing::internal::CaptureStdout();
  // Without LinkZip there is no bin/zip, so the run fails as a missing program does.
  EXPECT_EQ(BuildLogoPackage(ctx), -1);  // no archiver beside the working directory
  folder.LinkZip();
  // Only nonzero is checked: the status comes from zip itself.
  EXPECT_NE(BuildLogoPackage(ctx), 0);  // no picture: zip has nothing to do
  ::testing::internal::GetCapturedStdout();
  // Neither failure leaves a package behind.
  EXPECT_FALSE(test::FileExists(folder.modules() + "/Logo.prf"));
}

}  // namespace
}  // namespace kestrov
