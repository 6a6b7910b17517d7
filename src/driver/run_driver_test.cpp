/*
 * Tests the run driver's command-line checks in two ways. The parameterised RejectedCommandLine
 * cases start the built program in a temporary installation and compare its exit status, result
 * code, console text and exact log tail for each rejected command line. Further process tests
 * cover standard error, a huge terminal name and control characters in arguments that never reach
 * the terminal. The Arguments fixture calls ReadArguments in-process and checks how Typ, Profil,
 * schema, debug flag and source path are normalised into the RunContext, each looped case starting
 * from a freshly moved-in context so no field carries over.
 */
#include "driver/run_driver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "test_support.h"

namespace kestrov {
namespace {

// The block PrintUsage prints, expected after the console text only in cases whose usage flag is
// set; it names Kestrov.exe on every platform, unlike the help text.
const char kUsage[] =
    "Aufrufsyntax :\n"
    "Kestrov.exe <User> <Terminalname> <Typ> <Profil> <QuellDatei> <Schema> [DebugFlag]\n"
    "\n";

// One rejected command line: its arguments without the program name, the console text before any
// usage, whether the usage follows, and the log's last line without its line end.
struct RejectCase {
  const char* name;
  std::vector<std::string> args;
  std::string console;
  bool usage;
  std::string logLine;
};

// The six required arguments in command-line order; the optional debug flag is left out.
std::vector<std::string> Args(std::string user, std::string terminal, std::string typ,
                              std::string profile, std::string source, std::string schema) {
  return {user, terminal, typ, profile, source, schema};
}

// Lets gtest name a failing case by its name instead of dumping its bytes.
void PrintTo(const RejectCase& c, std::ostream* os) { *os << c.name; }

class RejectedCommandLine : public testing::TestWithParam<RejectCase> {};

TEST_P(RejectedCommandLine, ConsoleUsageLogAndExitCode) {
  const RejectCase& c = GetParam();
  test::TempDir dir;
  test::Installation inst = test::MakeInstallation(dir.path());
  // The real program runs in the installation's work folder, so the log it writes is the one the
  // test reads back from inst.logPath.
  test::ProgramResult run = test::RunProgram(test::BuiltProgram("kestrov"), c.args, inst.workDir);
  // A rejection's 1 fits in the low 8 bits, so the exit status and the full result code agree.
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(run.resultCode, 1);
  EXPECT_EQ(test::ConsoleText(run.out), c.console + (c.usage ? kUsage : ""));
  std::string log = test::ReadFile(inst.logPath);
  // The log starts with two CR LF line ends for the run's "\n\n", then the banner; the 4 line-end
  // bytes and the 26 banner characters make up these first 30.
  ASSERT_EQ(log.substr(0, 30), "\r\n\r\n****** Start Kestrov.exe: ");
  // The terminal's line comes after the count and user checks, before its own length check.
  bool terminalLogged = c.args.size() >= 6 && c.args[0].size() <= 50;
  // It shows the name cut at its limit, control characters as '?'.
  std::string shown = c.args.size() >= 2 ? c.args[1].substr(0, 255) : "";
  // Only CR and LF are replaced here, which covers every control character the cases put into a
  // terminal name.
  std::replace_if(
      shown.begin(), shown.end(), [](char ch) { return ch == '\r' || ch == '\n'; }, '?');
  // Cases rejected before the terminal is logged (too few arguments, user too long) expect no
  // terminal line at all.
  std::string terminalLine = terminalLogged ? "Terminal: " + shown + "\r\n" : "";
  // Skips the 30-byte head and the 14-digit start timestamp, then expects the banner's end, the
  // terminal line when logged, and the abort line as the log's very last.
  EXPECT_EQ(log.substr(30 + 14), " ******\r\n" + terminalLine + c.logLine + "\r\n");
}

// The default 'u' builds over-long user names; the other fields pass their own letter.
std::string Repeat(size_t n, char c = 'u') { return std::string(n, c); }

// Each case breaks one rule while the other arguments stay valid for its Typ, so only the intended
// check fires; the length cases sit one past each limit (user 51, terminal 256, profile 250,
// source 256, schema 41), and a 15-digit time is one past the 14 digits.
INSTANTIATE_TEST_SUITE_P(
    Table, RejectedCommandLine,
    testing::Values(
        RejectCase{"NoArguments",
                   {},
                   "fehlender Parameter\n",
                   true,
                   "falsche Parameteranzahl --> Abbruch"},
        RejectCase{"FiveArguments",
                   {"u", "t", "30", "p", "s"},
                   "fehlender Parameter\n",
                   true,
                   "falsche Parameteranzahl --> Abbruch"},
        RejectCase{"User51", Args(Repeat(51), "t", "30", "p", "s", "x"),
                   "Benutzername zu lang !!!\n", true, "Benutzername zu lang --> Abbruch"},
        RejectCase{"Terminal256", Args("u", Repeat(256, 't'), "30", "p", "s", "x"),
                   "Terminalname zu lang !!!\n", true, "Terminalname zu lang --> Abbruch"},
        RejectCase{"Profile250", Args("u", "t", "30", Repeat(250, 'p'), "s", "x"),
                   "Parameter Profil zu lang !!!\n", true, "Parameter Profil zu lang --> Abbruch"},
        RejectCase{"Source256", Args("u", "t", "30", "p", Repeat(256, 's'), "x"),
                   "Dateiname zu lang !!!\n", true, "Dateiname zu lang --> Abbruch"},
        RejectCase{"SourceMissing", Args("u", "t", "1", "p", "..\\nowhere\\app.bin", "x"),
                   "Quelldatei ..\\nowhere\\app.bin nicht gefunden!!", false,
                   "Quelldatei nicht gefunden!! --> Abbruch"},
        RejectCase{"Time15", Args("u", "t", "20", "010120241200001", "s", "x"),
                   "falsche Zeitangabe!!", false, "falsches Zeitformat!! --> Abbruch"},
        // A time goes to the terminal only as digits that name a real date and time.
        RejectCase{"TimeWord", Args("u", "t", "20", "now", "s", "x"), "falsche Zeitangabe!!",
                   false, "falsches Zeitformat!! --> Abbruch"},
        RejectCase{"TimeLetter", Args("u", "t", "20", "2412x", "s", "x"), "falsche Zeitangabe!!",
                   false, "falsches Zeitformat!! --> Abbruch"},
        RejectCase{"TimeEmpty", Args("u", "t", "20", "", "s", "x"), "falsche Zeitangabe!!",
                   false, "falsches Zeitformat!! --> Abbruch"},
        RejectCase{"TimeMonth13Hour25", Args("u", "t", "20", "32132026250000", "s", "x"),
                   "falsche Zeitangabe!!", false, "falsches Zeitformat!! --> Abbruch"},
        RejectCase{"Time31February", Args("u", "t", "20", "31022026120000", "s", "x"),
                   "falsche Zeitangabe!!", false, "falsches Zeitformat!! --> Abbruch"},
        RejectCase{"TimeHour24Minute60", Args("u", "t", "20", "01012026246000", "s", "x"),
                   "falsche Zeitangabe!!", false, "falsches Zeitformat!! --> Abbruch"},
        RejectCase{"RegistryFormat", Args("u", "t", "40", "TEXT:abc", "s", "x"),
                   "Registry-Daten: falsches Datenformat", false,
                   "Registry-Daten: falsches Datenformat --> Abbruch"},
        RejectCase{"RegistryShortPrefix", Args("u", "t", "40", "data:strin", "s", "x"),
                   "Registry-Daten: falsches Datenformat", false,
                   "Registry-Daten: falsches Datenformat --> Abbruch"},
        RejectCase{"Schema41", Args("u", "t", "30", "p", "s", Repeat(41, 'S')),
                   "Schema-Name zu lang !!!\n", true, "Schema-Name zu lang!! --> Abbruch"},
        // Text that goes into a command line must not end that line and start another command.
        RejectCase{"RegistryWithCrLf",
                   Args("u", "t", "40", "DATA:STRING x\r\nDELETEPRF 1 2 Type=2 \"a\"", "s", "x"),
                   "Steuerzeichen in Parameter !!!\n", false,
                   "Steuerzeichen in Parameter --> Abbruch"},
        RejectCase{"DeleteNameWithLf", Args("u", "t", "905", "Welcome\nQRYACTIVE", "s", "x"),
                   "Steuerzeichen in Parameter !!!\n", false,
                   "Steuerzeichen in Parameter --> Abbruch"},
        RejectCase{"DeleteTyp90WithCrLf", Args("u", "t", "90", "a\r\nGETTIME", "s", "x"),
                   "Steuerzeichen in Parameter !!!\n", false,
                   "Steuerzeichen in Parameter --> Abbruch"},
        RejectCase{"TimeWithCr", Args("u", "t", "20", "0101\r", "s", "x"),
                   "Steuerzeichen in Parameter !!!\n", false,
                   "Steuerzeichen in Parameter --> Abbruch"},
        RejectCase{"TypTextWithCrLf", Args("u", "t", "5\r\nDELETEPRF 1 2 Type=5 \"a\"", "p", "s", "x"),
                   "Steuerzeichen in Parameter !!!\n", false,
                   "Steuerzeichen in Parameter --> Abbruch"},
        RejectCase{"PresentationProfileWithTab", Args("u", "t", "3", "a\tb", "s", "x"),
                   "Steuerzeichen in Parameter !!!\n", false,
                   "Steuerzeichen in Parameter --> Abbruch"},
        RejectCase{"SourceNameWithLf", Args("u", "t", "1", "p", "..\\dir\\app\n.bin", "x"),
                   "Steuerzeichen in Parameter !!!\n", false,
                   "Steuerzeichen in Parameter --> Abbruch"},
        // The name never starts a line of its own (nor is it cut before its limit).
        RejectCase{
            "TerminalWithCrLf",
            Args("u", "t\r\n****** Programm Kestrov.exe beendet ******", "40", "x\n", "s", "x"),
            "Steuerzeichen in Parameter !!!\n", false, "Steuerzeichen in Parameter --> Abbruch"}),
    [](const testing::TestParamInfo<RejectCase>& info) { return info.param.name; });

// Typ 3 looks its source up before the login, so a missing file is reported there too;
// SourceMissing checks the console side of the same rejection.
TEST(RejectedCommandLine, MissingSourceFileAlsoReportsOnStandardError) {
  test::TempDir dir;
  test::Installation inst = test::MakeInstallation(dir.path());
  test::ProgramResult run = test::RunProgram(
      test::BuiltProgram("kestrov"), Args("u", "t", "3", "p", "gone.prf", "x"), inst.workDir);
  // The line is what the file-size lookup prints on standard error, checked byte for byte.
  EXPECT_EQ(test::ConsoleText(run.err), "FileSizeBin Error: : No such file or directory\n");
}

// Command-line text never adds a line to the shared log, and a huge argument is logged cut.
TEST(RejectedCommandLine, HugeTerminalNameAddsLittleToTheLog) {
  test::TempDir dir;
  test::Installation inst = test::MakeInstallation(dir.path());
#ifdef _WIN32
  // Still far over the 255-character limit, while the whole command line fits within Windows'
  // bound.
  const size_t length = 30000;  // a Windows command line holds at most 32,767 characters
#else
  // POSIX allows a much longer single argument; 131000 stays below the 128 KiB per-argument limit
  // of Linux.
  const size_t length = 131000;
#endif
  test::ProgramResult run = test::RunProgram(
      test::BuiltProgram("kestrov"),
      Args("u", std::string(length, 't') + "\r\nforged", "30", "p", "s", "x"), inst.workDir);
  // Code 1 shows the run stopped at the terminal-name length check, before the login.
  EXPECT_EQ(run.resultCode, 1);
  std::string log = test::ReadFile(inst.logPath);
  // The log stays small because the terminal line is cut at 255 characters, however long the
  // argument.
  EXPECT_LT(log.size(), 2048u);
  // The CR LF after the 255th 't' is the log's own line end; the argument's own CR LF lies beyond
  // the cut.
  EXPECT_NE(
      log.find("\r\nTerminal: " + Repeat(255, 't') + "\r\nTerminalname zu lang --> Abbruch\r\n"),
      std::string::npos);
  // The text after the argument's line break never reaches the log, so it cannot appear as a line
  // of its own.
  EXPECT_EQ(log.find("forged"), std::string::npos);
}

// Arguments that never reach a command line keep their control characters (Typ 22's Profil is
// a number of minutes); their log line shows them as '?'.
TEST(RejectedCommandLine, ControlCharactersOnlyMatterWhereTheyReachTheTerminal) {
  test::TempDir dir;
  test::Installation inst = test::MakeInstallation(dir.path());
  // Typ 30 ignores Profil and QuellDatei: the run gets as far as the database login.
  test::ProgramResult run = test::RunProgram(
      test::BuiltProgram("kestrov"), Args("u", "t", "30", "a\r\nb", "c\nd", "x"), inst.workDir);
  // Not 1: the control characters did not reject the run, which went on to the database login.
  EXPECT_NE(run.resultCode, 1);
  std::string log = test::ReadFile(inst.logPath);
  // Neither Profil nor QuellDatei caused a control-character rejection under Typ 30.
  EXPECT_EQ(log.find("Steuerzeichen"), std::string::npos);
  // The login failure is logged, which proves the run got past every argument check.
  EXPECT_NE(log.find("DbConnect-Fehler"), std::string::npos);
}

// The normalisations, run in-process on the context.
class Arguments : public testing::Test {
 protected:
  // `lossy` as platform::ReadProgramArguments gives it: one flag per argv entry.
  int Read(std::vector<std::string> args, const std::vector<bool>& lossy = {}) {
    // argv[0] is the program name, which ReadArguments skips; lossy indexes this same argv, so
    // lossy[i] marks args[i - 1].
    args.insert(args.begin(), "kestrov");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    // ReadArguments needs the log set before it runs; this log has no backup path.
    ctx.log = CommLog(dir.path() + "/log.txt", "");
    // Both streams are captured so rejections stay out of the test output; only standard output is
    // kept, for the console checks.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    int result = ReadArguments(ctx, static_cast<int>(argv.size()), argv.data(), lossy);
    console = testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    return result;
  }
  test::TempDir dir;
  RunContext ctx;
  std::string console;
};

TEST_F(Arguments, LengthBoundariesAreAccepted) {
  // Every length exactly at its limit passes: user 50, terminal 255, profile 249, source 255 and
  // schema 40.
  EXPECT_EQ(Read(Args(Repeat(50), Repeat(255, 't'), "30", Repeat(249, 'p'), Repeat(255, 's'),
                      Repeat(40, 'k'))),
            0);
  EXPECT_EQ(ctx.user.size(), 50u);
  EXPECT_EQ(ctx.terminalName.size(), 255u);
  EXPECT_EQ(ctx.profile.size(), 249u);
  EXPECT_EQ(ctx.sourcePath.size(), 255u);
  // The schema comes back upper-cased.
  EXPECT_EQ(ctx.schema, Repeat(40, 'K'));
  // No console text, since nothing was rejected; Typ 30 never looks the source up, so the long
  // source name need not exist.
  EXPECT_EQ(console, "");
}

// Typ is read like atoi and kept in 16 bits: " 31abc" skips the blank and stops at the letter, "x"
// gives 0, and 65566 wraps to 65566 - 65536 = 30.
TEST_F(Arguments, TypIsAtoiTruncatedTo16Bits) {
  struct Case {
    const char* text;
    int16_t typ;
  } cases[] = {{"30", 30}, {" 31abc", 31}, {"x", 0},           {"65566", 30},
               {"-1", -1}, {"901", 901},   {"99999999999", -1}};
  for (const Case& c : cases) {
    RunContext fresh;
    ctx = std::move(fresh);
    ASSERT_EQ(Read(Args("u", "t", c.text, "p", "s", "x")), 0);
    EXPECT_EQ(ctx.typ, c.typ) << c.text;
    // typText keeps the argument as written, whatever number was read from it.
    EXPECT_EQ(ctx.typText, c.text);
  }
}

// 902 to 907 become Typ 90 with their kind as text (902 gives "2"); 901 and 908 lie outside that
// range and stay unchanged with no kind, and a direct 90 has an empty kind.
TEST_F(Arguments, DeleteTypesBecome90WithTheirKind) {
  struct Case {
    const char* typ;
    int16_t normalised;
    const char* kind;
  } cases[] = {
      {"901", 901, ""}, {"902", 90, "2"}, {"907", 90, "7"}, {"908", 908, ""}, {"90", 90, ""}};
  for (const Case& c : cases) {
    RunContext fresh;
    ctx = std::move(fresh);
    // "Welcome" has no '"' and is no device name, so it passes the presentation-name checks for
    // every Typ here.
    ASSERT_EQ(Read(Args("u", "t", c.typ, "Welcome", "s", "x")), 0);
    EXPECT_EQ(ctx.typ, c.normalised) << c.typ;
    EXPECT_EQ(ctx.deleteTypText, c.kind) << c.typ;
  }
}

// Typ 20 pads with zeros to 14 digits, so "2412" plus ten zeros gives 24120000000000; Typ 22
// replaces a profile whose leading number is 0 by "90", so "0.5" becomes 90, while "1.5" starts
// with 1 and is kept as written.
TEST_F(Arguments, ProfileNormalisedPerTyp) {
  struct Case {
    const char* typ;
    const char* given;
    const char* profile;
  } cases[] = {// Set time: upper-cased, padded with "0" to 14 characters.
               {"20", "*now", "*NOW"},
               {"20", "2412", "24120000000000"},
               {"20", "3112202523", "31122025230000"},
               {"20", "01012024120000", "01012024120000"},
               // Host synchronisation: no usable number of minutes means 90.
               {"22", "0", "90"},
               {"22", "abc", "90"},
               {"22", "", "90"},
               {"22", "0.5", "90"},
               {"22", "1.5", "1.5"},
               {"22", "5", "5"},
               // Other operations take the profile as it is.
               {"30", "*now", "*now"}};
  for (const Case& c : cases) {
    RunContext fresh;
    ctx = std::move(fresh);
    ASSERT_EQ(Read(Args("u", "t", c.typ, c.given, "s", "x")), 0);
    EXPECT_EQ(ctx.profile, c.profile) << c.typ << " " << c.given;
  }
}

// Only the type word after "DATA:" is upper-cased, six letters for STRING and three for INT, so
// "Data:Integer" becomes "Data:INTeger" and the prefix keeps its case; registryText is expected to
// be the profile from the type word on.
TEST_F(Arguments, RegistryTypeWordIsUpperCasedPrefixKept) {
  struct Case {
    const char* given;
    const char* profile;
    const char* registry;
  } cases[] = {{"data:string\\Key=Wert", "data:STRING\\Key=Wert", "STRING\\Key=Wert"},
               {"Data:Integer 5", "Data:INTeger 5", "INTeger 5"},
               {"DATA:STRING", "DATA:STRING", "STRING"},
               {"data:int", "data:INT", "INT"}};
  for (const Case& c : cases) {
    RunContext fresh;
    ctx = std::move(fresh);
    ASSERT_EQ(Read(Args("u", "t", "40", c.given, "s", "x")), 0);
    EXPECT_EQ(ctx.profile, c.profile);
    EXPECT_EQ(ctx.registryText(), c.registry);
  }
}

// "*none" selects the KAVRIMON schema and other names are upper-cased; "/d" in lower case still
// sets verbose, while "-d" does not.
TEST_F(Arguments, SchemaAndDebugFlag) {
  ASSERT_EQ(Read({"u", "t", "30", "p", "s", "*none", "/d"}), 0);
  EXPECT_EQ(ctx.schema, "KAVRIMON");
  EXPECT_TRUE(ctx.verbose);

  RunContext other;
  ctx = std::move(other);
  ASSERT_EQ(Read({"u", "t", "30", "p", "s", "kavrimon_test", "-d"}), 0);
  EXPECT_EQ(ctx.schema, "KAVRIMON_TEST");
  EXPECT_FALSE(ctx.verbose);
}

TEST_F(Arguments, SourcePathSplitsAtTheLastSeparatorOfEitherKind) {
  test::WriteFile(dir.path() + "/app.v2.bin", "x");
  std::string native = dir.path() + "/app.v2.bin";
  struct Case {
    std::string path;
    const char* directory;
    const char* file;
    const char* base;
  };
  // Windows paths name the same file here, since "\" reads as "/".
  std::string mixed = dir.path() + "\\app.v2.bin";
  std::vector<Case> cases = {
      {native, "", "app.v2.bin", "app.v2"},
      {mixed, "", "app.v2.bin", "app.v2"},
  };
  // This directory field is never read: the loop compares against the fixture folder plus the
  // separator the path itself used.
  cases[0].directory = nullptr;
  for (Case& c : cases) {
    RunContext fresh;
    ctx = std::move(fresh);
    // Typ 1 looks the file up, so both spellings must name the one file written above.
    ASSERT_EQ(Read(Args("u", "t", "1", "p", c.path, "x")), 0) << c.path;
    EXPECT_EQ(ctx.sourceDirectory, dir.path() + (c.path == mixed ? "\\" : "/"));
    EXPECT_EQ(ctx.sourceFileName, c.file);
    EXPECT_EQ(ctx.sourceBaseName, c.base);
    // sourceSize is the file's byte count, 1 for the single "x".
    EXPECT_EQ(ctx.sourceSize, 1);
  }
}

// An argument that lost a character on its way in (Windows: one that Windows-1252 cannot hold)
// is not what the caller wrote: whichever it is, the run ends before the login, the log showing
// the argument with "?" for what was lost.
TEST_F(Arguments, ArgumentThatLostACharacterIsRejected) {
  // The source path keeps '?' and a non-ASCII byte as written, as a lossy read could leave them;
  // the seventh argument is the debug flag.
  const std::vector<std::string> args = {"u", "t", "1", "p", "..\\src\\?\363d?.app", "x", "/D"};
  for (size_t lost = 1; lost <= args.size(); ++lost) {
    SCOPED_TRACE(lost);
    RunContext fresh;
    ctx = std::move(fresh);
    // One flag per argv entry, the program name's included, so lossy[lost] marks args[lost - 1].
    std::vector<bool> lossy(args.size() + 1, false);
    lossy[lost] = true;
    // The log is removed on each pass, so the comparison sees only this pass's lines.
    std::filesystem::remove(dir.path() + "/log.txt");
    ASSERT_EQ(Read(args, lossy), 1);
    EXPECT_EQ(console, "nicht darstellbares Zeichen in Parameter !!!\n");
    // The terminal line is written before the lossy check, so it appears even when the terminal
    // argument itself is the one marked.
    EXPECT_EQ(test::ReadFile(dir.path() + "/log.txt"),
              "Terminal: t\r\nnicht darstellbares Zeichen in Parameter " + args[lost - 1] +
                  " --> Abbruch\r\n");
  }
  // Nothing lost: the same arguments pass (the source is looked up, and missing).
  RunContext fresh;
  ctx = std::move(fresh);
  // With no flag set the same arguments pass the lossy check and stop at the missing source file:
  // still 1, but with another console text.
  EXPECT_EQ(Read(args, std::vector<bool>(args.size() + 1, false)), 1);
  EXPECT_EQ(console.rfind("Quelldatei ", 0), 0u) << console;
}

// A drive-relative source ("Z:d.app", the file in drive Z's current folder) announces its bare
// name on Windows; on POSIX the colon is part of the name.
TEST_F(Arguments, DriveRelativeSourceSplitsAfterTheDrive) {
#ifdef _WIN32
  // The fixture folder must lie on a drive letter, so that its first two characters name the
  // drive.
  ASSERT_EQ(dir.path().substr(1, 1), ":") << dir.path();
  const std::string drive = dir.path().substr(0, 2);  // the fixture folder's, current below
  test::WriteFile(dir.path() + "/d.app", "xyz");
#else
  const std::string drive = "Z:";
  test::WriteFile(dir.path() + "/Z:d.app", "xyz");
#endif
  std::string cwd = std::filesystem::current_path().string();
  // Changing into the fixture folder makes it the current folder where the drive-relative name is
  // looked up.
  std::filesystem::current_path(dir.path());
  int result = Read(Args("u", "t", "1", "p", drive + "d.app", "x"));
  // The working folder is restored before any assertion can end the test early.
  std::filesystem::current_path(cwd);
  ASSERT_EQ(result, 0) << console;
#ifdef _WIN32
  // On Windows the split follows the drive's colon, so the directory is the drive itself.
  EXPECT_EQ(ctx.sourceDirectory, drive);
  EXPECT_EQ(ctx.sourceFileName, "d.app");
  EXPECT_EQ(ctx.sourceBaseName, "d");
#else
  // On POSIX there is no separator, so the whole argument is the file name and the base name ends
  // at its dot.
  EXPECT_EQ(ctx.sourceDirectory, "");
  EXPECT_EQ(ctx.sourceFileName, "Z:d.app");
  EXPECT_EQ(ctx.sourceBaseName, "Z:d");
#endif
  // Three bytes, from "xyz".
  EXPECT_EQ(ctx.sourceSize, 3);
}

TEST_F(Arguments, SourcePathWithoutSeparatorOrDot) {
  // Run from the fixture folder so a bare name finds its file.
  test::WriteFile(dir.path() + "/Logo", "xy");
  std::string cwd = std::filesystem::current_path().string();
  std::filesystem::current_path(dir.path());
  // Typ 2 also looks up its source, so the bare name must resolve in the working folder.
  int result = Read(Args("u", "t", "2", "p", "Logo", "x"));
  std::filesystem::current_path(cwd);
  ASSERT_EQ(result, 0);
  // With no separator the directory is empty, and with no dot the base name is the whole file
  // name.
  EXPECT_EQ(ctx.sourceDirectory, "");
  EXPECT_EQ(ctx.sourceFileName, "Logo");
  EXPECT_EQ(ctx.sourceBaseName, "Logo");
  EXPECT_EQ(ctx.sourceSize, 2);
}

}  // namespace
}  // namespace kestrov
