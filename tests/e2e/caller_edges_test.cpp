// Where callers and Windows meet the program: arguments that Windows-1252 cannot hold, a caller
// that stops reading the console, a log lock held elsewhere, a result file that cannot be
// written, a drive-relative source. Whole runs against the terminal simulator over loopback;
// under Wine with the Windows program where that is what matters.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/crc16.h"
#include "base/file_digest.h"
#include "installation.h"

namespace kestrov::e2e {
namespace {

using Clock = std::chrono::steady_clock;

constexpr char kEndLine[] = "****** Programm Kestrov.exe beendet ******";
constexpr char kLogin[] = "USER Supervisor\r\nPASS h2k9w4p7x3mzqa\r\n";

// A UTF-8 locale: Wine hands the Windows program the arguments as a wide command line.
const std::map<std::string, std::string> kUtf8 = {{"LC_ALL", "C.UTF-8"}, {"LANG", "C.UTF-8"}};

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.rfind(prefix, 0) == 0;
}

class CallerEdges : public ::testing::Test {
 protected:
  InstallationFixture fx;
};

// --- Arguments that Windows-1252 cannot hold ------------------------------------------------
// (Octal escapes where a hex escape would swallow the letter after it.)

struct LostCase {
  const char* name;
  std::string user;
  const char* typ;
  std::string profile;  // UTF-8, as the caller's locale gives it
  std::string source;
  std::string shown;  // the lost argument as the log shows it (Windows-1252, "?" for the lost)
};

void PrintTo(const LostCase& c, std::ostream* os) { *os << c.name; }

class LostCharacters : public CallerEdges, public ::testing::WithParamInterface<LostCase> {};

// The C runtime would hand the program look-alikes (U+0141 L with stroke as "L", U+03A9 omega as
// "O"), naming files and presentations the caller never named. Those exist here: nothing may
// touch them.
TEST_P(LostCharacters, AreRejectedBeforeAnythingIsSent) {
  if (!WindowsProgram()) GTEST_SKIP() << "POSIX arguments are bytes: nothing is converted";
  const LostCase& c = GetParam();
  std::filesystem::create_directories(fx.dir() + "/src");
  test::WriteFile(fx.dir() + "/src/\xC5\x81\xC3\263d\xC5\xBA.app", "the caller's file");
  test::WriteFile(fx.dir() + "/src/L\xC3\263dz.app", "a look-alike");
  test::WriteFile(fx.storeDir() + "/Omega.PRF", "a look-alike presentation");
  ASSERT_TRUE(fx.StartSimulator());
  test::ProgramResult run =
      fx.Run({c.user, fx.terminal(), c.typ, c.profile, c.source, "*NONE"}, false, {}, kUtf8);
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(ConsoleText(run), "nicht darstellbares Zeichen in Parameter !!!\n");
  EXPECT_EQ(fx.RunLog(), (std::vector<std::string>{"Terminal: " + fx.terminal(),
                                                   "nicht darstellbares Zeichen in Parameter " +
                                                       c.shown + " --> Abbruch"}));
  fx.StopSimulator();
  EXPECT_EQ(fx.capture(), "");
  EXPECT_TRUE(test::FileExists(fx.storeDir() + "/Omega.PRF"));
  EXPECT_EQ(fx.RowHistory(), std::vector<RowWrite>{});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LostCharacters,
    ::testing::Values(
        LostCase{"Source", "tester", "1", "x", "..\\..\\src\\\xC5\x81\xC3\263d\xC5\xBA.app",
                 "..\\..\\src\\?\363d?.app"},
        LostCase{"DeleteProfile", "tester", "905", "\xCE\xA9mega", "x", "?mega"},
        LostCase{"ModuleLoadProfile", "tester", "3", "\xCE\xA9mega",
                 "..\\..\\src\\L\xC3\263dz.app", "?mega"},
        // Beyond the 16-bit plane: a surrogate pair.
        LostCase{"User", "tester\xF0\x9F\x98\x80", "30", "x", "x", "tester??"}),
    [](const ::testing::TestParamInfo<LostCase>& info) { return info.param.name; });

// Every character that Windows-1252 holds arrives as its byte: the right file is loaded and
// announced by its Windows-1252 name.
TEST_F(CallerEdges, Windows1252CharactersLoadTheRightFile) {
  if (!WindowsProgram()) GTEST_SKIP() << "POSIX arguments are bytes: nothing is converted";
  const std::string content = "Gr\xFC\337e";
  std::filesystem::create_directories(fx.dir() + "/src");
  test::WriteFile(fx.dir() + "/src/Gr\xC3\xBC\xC3\237e\xE2\x82\xAC.app", content);
  test::WriteFile(fx.dir() + "/src/Grusse.app", "a look-alike");
  ASSERT_TRUE(fx.StartSimulator());
  test::ProgramResult run = fx.Run({"tester", fx.terminal(), "1", "x",
                                    "..\\..\\src\\Gr\xC3\xBC\xC3\237e\xE2\x82\xAC.app", "*NONE"},
                                   false, {}, kUtf8);
  EXPECT_EQ(run.exitStatus, 0) << ConsoleText(run);
  // The digest covers the name as the terminal receives it.
  const std::string name = "Gr\xFC\337e\x80.app";
  test::TempDir scratch;
  test::WriteFile(scratch.File(name), content);
  EXPECT_EQ(fx.capture(), std::string(kLogin) + "DOWNLOADPGM BEGIN \"" + name + "\" " +
                              std::to_string(content.size()) +
                              " /C:" + FileDigest(scratch.File(name)) + "\r\n<" +
                              std::to_string(content.size()) + " raw bytes>\r\nDOWNLOADPGM END " +
                              Crc16Text(content) + "\r\n");
  EXPECT_EQ(test::ReadFile(fx.storeDir() + "/" + name), content);
}

// --- The console, the log lock, the result file ------------------------------------------------

// A caller that stops reading (a web page that gave up, "| head") must not end the run half-way:
// the run ends as usual, with its row, its end line and its result file.
TEST_F(CallerEdges, ConsoleClosedByItsReaderDoesNotEndTheRun) {
  // Every reply comes late: the reader is gone before the dialogue's trace is printed.
  ASSERT_TRUE(fx.StartSimulator({"--delay-ms", "300"}));
  const std::string first = fx.dir() + "/first-line";
  fx.SetLauncher({"/bin/sh", "-c", "\"$@\" | head -n 1 >\"$0\"", first});
  test::ProgramResult run = fx.RunTyp("30", "x", "x", /*verbose=*/true);
  EXPECT_EQ(test::ConsoleText(test::ReadFile(first), WindowsProgram()), "DbConnect\n");
  EXPECT_EQ(run.resultCode, 0);
  std::vector<std::string> log = fx.RunLog();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back(), kEndLine);
  EXPECT_EQ(fx.capture(), std::string(kLogin) + "QRYACTIVE\r\n");
  EXPECT_EQ(Value(fx.TerminalRow()[6]), "0");
}

// Holds the log's lock the way every kind of writer asks for it: flock (the POSIX program) and
// a POSIX record lock (Wine's LockFileEx).
class HeldLock {
 public:
  explicit HeldLock(const std::string& path) : fd_(::open(path.c_str(), O_RDWR | O_CREAT, 0666)) {
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    held_ = fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) == 0 && ::fcntl(fd_, F_SETLK, &whole) == 0;
  }
  ~HeldLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool held() const { return held_; }

 private:
  int fd_;
  bool held_ = false;
};

// Another process holds the log's lock for the whole run (a run that hangs, say): the run waits
// for it once, not once per line, and still writes every line.
TEST_F(CallerEdges, LogLockHeldElsewhereCostsOneWait) {
  // The activity reply in pieces apart in time, so that both runs read and log it alike.
  ASSERT_TRUE(fx.StartSimulator({"--piece-delay-ms", "20"}));
  Clock::time_point start = Clock::now();
  test::ProgramResult free = fx.RunTyp("30");
  const double freeSeconds = SecondsSince(start);
  ASSERT_EQ(free.resultCode, 0);
  const std::vector<std::string> lines = fx.RunLog();
  ASSERT_GE(lines.size(), 6u);

  std::string lockPath = fx.inst().logPath;
  lockPath.replace(lockPath.size() - 4, 4, ".lck");
  HeldLock lock(lockPath);
  ASSERT_TRUE(lock.held());
  start = Clock::now();
  test::ProgramResult stuck = fx.RunTyp("30");
  const double extra = SecondsSince(start) - freeSeconds;
  EXPECT_EQ(stuck.resultCode, 0);
  RecordProperty("MillisecondsOfLockWait", std::to_string(static_cast<int>(extra * 1000)));
  // One wait of 3 s; a wait per line would be 3 s times the run's lines.
  EXPECT_GT(extra, 2.0);
  EXPECT_LT(extra, 6.0);
  EXPECT_EQ(fx.RunLog(), lines);
}

// When the result file can be neither emptied nor written, the caller learns it on standard
// error and in the log (after the run's end line); the exit status still carries the result.
TEST_F(CallerEdges, ResultFileThatCannotBeWrittenIsReported) {
  const std::string resultFile = fx.dir() + "/result";
  ASSERT_EQ(::mkdir(resultFile.c_str(), 0700), 0);  // a folder where the file should be
  ASSERT_TRUE(fx.StartSimulator({"--reply", "PASS=530"}));
  test::ProgramResult run = fx.Run({"tester", fx.terminal(), "30", "x", "x", "*NONE"}, false, {},
                                   {{"KESTROV_RESULT_FILE", resultFile}});
  // Wine hands its POSIX parent the low 8 bits of the Windows exit code.
  EXPECT_EQ(run.exitStatus, 530 & 0xFF);
  const std::string notEmptied =
      "Ergebnisdatei " + resultFile + " konnte beim Start nicht geleert werden: ";
  const std::string notWritten =
      "Ergebnisdatei " + resultFile + " konnte nicht geschrieben werden (Ergebnis 530): ";
  const std::string errText = test::ConsoleText(run.err, WindowsProgram());
  EXPECT_TRUE(StartsWith(errText, notEmptied)) << errText;
  EXPECT_NE(errText.find("\n" + notWritten), std::string::npos) << errText;
  std::vector<std::string> log = fx.RunLog();
  ASSERT_GE(log.size(), 3u);
  EXPECT_EQ(log[log.size() - 3], kEndLine);
  EXPECT_TRUE(StartsWith(log[log.size() - 2], notEmptied)) << log[log.size() - 2];
  EXPECT_TRUE(StartsWith(log.back(), notWritten)) << log.back();
  EXPECT_TRUE(std::filesystem::is_directory(resultFile));
}

// On Windows another program may hold the result file open without write sharing: the file
// keeps the earlier run's "0" while this run ended with 530. The caller must learn that.
TEST_F(CallerEdges, ResultFileHeldWithoutWriteSharingIsReported) {
  if (!WindowsProgram()) GTEST_SKIP() << "share modes are a Windows notion";
  std::vector<std::string> wine = ProgramUnderTest();
  const std::string holder =
      std::filesystem::path(wine.back()).parent_path().string() + "/hold_file.exe";
  wine.pop_back();
  ASSERT_TRUE(test::FileExists(holder)) << holder;
  ASSERT_FALSE(wine.empty());
  const std::string resultFile = fx.dir() + "/result";
  const std::string ready = fx.dir() + "/held";
  std::vector<std::string> args(wine.begin() + 1, wine.end());
  args.insert(args.end(), {holder, resultFile, ready});
  test::BackgroundProcess holding(wine.front(), args, fx.dir());
  ASSERT_TRUE(test::WaitForFile(ready, 30000));
  ASSERT_TRUE(fx.StartSimulator({"--reply", "PASS=530"}));
  test::ProgramResult run = fx.Run({"tester", fx.terminal(), "30", "x", "x", "*NONE"}, false, {},
                                   {{"KESTROV_RESULT_FILE", resultFile}});
  EXPECT_EQ(run.exitStatus, 530 & 0xFF);  // the low 8 bits, through Wine
  const std::string errText = test::ConsoleText(run.err, true);
  EXPECT_TRUE(StartsWith(
      errText, "Ergebnisdatei " + resultFile + " konnte beim Start nicht geleert werden: "))
      << errText;
  const std::string notWritten =
      "Ergebnisdatei " + resultFile + " konnte nicht geschrieben werden (Ergebnis 530): ";
  EXPECT_NE(errText.find("\n" + notWritten), std::string::npos) << errText;
  EXPECT_TRUE(StartsWith(fx.RunLog().back(), notWritten)) << fx.RunLog().back();
  holding.Stop();
  EXPECT_EQ(test::ReadFile(resultFile), "0\n");
}

// The Windows helper holding `file` open without write or delete sharing (`exclusive`: without
// any), having written "0" and a line feed to it, as a reader of an installation might; null when
// it did not come up.
std::unique_ptr<test::BackgroundProcess> HoldWithoutSharing(const InstallationFixture& fx,
                                                            const std::string& file,
                                                            const std::string& name,
                                                            bool exclusive = false) {
  std::vector<std::string> wine = ProgramUnderTest();
  const std::string holder =
      std::filesystem::path(wine.back()).parent_path().string() + "/hold_file.exe";
  wine.pop_back();
  if (wine.empty() || !test::FileExists(holder)) return nullptr;
  const std::string ready = fx.dir() + "/" + name + ".held";
  std::vector<std::string> args(wine.begin() + 1, wine.end());
  args.insert(args.end(), {holder, file, ready});
  if (exclusive) args.push_back("exclusive");
  auto holding = std::make_unique<test::BackgroundProcess>(wine.front(), args, fx.dir());
  if (!test::WaitForFile(ready, 30000)) return nullptr;
  return holding;
}

bool AnyLineEndsWith(const std::vector<std::string>& lines, const std::string& end) {
  for (const std::string& line : lines) {
    if (line.size() >= end.size() && line.compare(line.size() - end.size(), end.size(), end) == 0)
      return true;
  }
  return false;
}

// A reader holding the module folder's "ExtPres.Tim" keeps it from being replaced: the log says
// so, and the package, whole already, goes to the terminal all the same.
TEST_F(CallerEdges, ADescriptorHeldByAReaderStillLetsThePackageGo) {
  if (!WindowsProgram()) GTEST_SKIP() << "share modes are a Windows notion";
  const std::string folder = fx.inst().root + "/zusatzmodule/welcomeboard";
  std::filesystem::create_directories(folder);
  test::WriteFile(folder + "/welcome.exc", "module bytes");
  fx.Exec("INSERT INTO G2006DatDnlLst (DdlNam, DdlTyp, DdlTrm, DdlDtv, DdlDtb, DdlUzv, DdlUzb, "
          "DdlZag) VALUES ('Empfang', 5, '" + fx.terminal() +
          "', '2020-12-07', '2020-12-09', '2020-01-01 08:00:00', '2020-01-01 17:00:00', 1)");
  fx.Exec("INSERT INTO G2006TxtDnlLst (TxtNam, TxtTyp, TxtLfd, TxtTxt, TxtAus) VALUES "
          "('Empfang', 5, 1, 'Guten Tag', 'center')");
  std::unique_ptr<test::BackgroundProcess> holding =
      HoldWithoutSharing(fx, folder + "/ExtPres.Tim", "extpres");
  ASSERT_TRUE(holding);
  ASSERT_TRUE(fx.StartSimulator({"--has-module", "welcome.exc"}));
  test::ProgramResult run =
      fx.RunTyp("5", "Empfang", "../../zusatzmodule/welcomeboard/welcome.exc");
  EXPECT_EQ(run.resultCode, 0) << run.out;
  const std::string package = fx.storeDir() + "/Empfang.prf";
  EXPECT_EQ(test::ZipNames(package), "welcome.txt\nExtPres.tim\n");
  EXPECT_EQ(test::ZipMember(package, "ExtPres.tim"), "[ExtPres]\nPrgName=welcome.exe\nTimeOut=3\n");
  EXPECT_TRUE(AnyLineEndsWith(fx.RunLog(), "ExtPres.Tim konnte nicht ersetzt werden")) << fx.LogBytes();
  holding->Stop();
  EXPECT_EQ(test::ReadFile(folder + "/ExtPres.Tim"), "0\n");
  EXPECT_EQ(test::ReadFile(folder + "/welcome.txt"),
            "&Text01=<p align='center'><FONT COLOR='#000099' SIZE='64' FACE='ARIAL'>Guten Tag"
            "</FONT></p>");
}

// Another process holding a terminal's lock file open without sharing holds the terminal: a run
// waits and ends 10037 as for a held lock, never "ohne Sperre" beside it.
TEST_F(CallerEdges, ALockFileHeldWithoutSharingMakesTheRunWait) {
  if (!WindowsProgram()) GTEST_SKIP() << "share modes are a Windows notion";
  const std::string locks =
      std::filesystem::path(fx.inst().logPath).parent_path().string() + "/kestrov-locks";
  std::filesystem::create_directories(locks);
  std::unique_ptr<test::BackgroundProcess> holding =
      HoldWithoutSharing(fx, locks + "/" + fx.terminal() + ".lck", "lock", true);
  ASSERT_TRUE(holding);
  ASSERT_TRUE(fx.StartSimulator());
  const std::vector<std::string> args = {"tester", fx.terminal(), "30", "x", "x", "*NONE"};
  const Clock::time_point start = Clock::now();
  test::ProgramResult busy = fx.Run(args, false, {}, {{"KESTROV_TERMINAL_WAIT", "1"}});
  EXPECT_EQ(busy.resultCode, 10037) << busy.out;
  EXPECT_GE(SecondsSince(start), 1.0);
  const std::vector<std::string> log = fx.RunLog();
  EXPECT_TRUE(Contains(log, "Terminal wird bereits bedient, warte...")) << fx.LogBytes();
  EXPECT_TRUE(Contains(log, "Terminal belegt --> Abbruch"));
  EXPECT_EQ(fx.capture(), "");
  holding->Stop();
  EXPECT_EQ(fx.Run(args).resultCode, 0);
}

// --- A drive-relative source ---------------------------------------------------------------------

// "Z:App.bin" is App.bin in drive Z's current folder (under Wine the working directory): it is
// announced, and its digest taken, as App.bin.
TEST_F(CallerEdges, DriveRelativeSourceIsAnnouncedByItsName) {
  if (!WindowsProgram()) GTEST_SKIP() << "a drive is a Windows notion";
  const std::string content(1300, 'q');
  test::WriteFile(fx.inst().workDir + "/App.bin", content);
  ASSERT_TRUE(fx.StartSimulator());
  test::ProgramResult run = fx.RunTyp("1", "x", "Z:App.bin");
  EXPECT_EQ(run.exitStatus, 0) << ConsoleText(run);
  const std::string capture = fx.capture();
  EXPECT_TRUE(StartsWith(capture, std::string(kLogin) + "DOWNLOADPGM BEGIN \"App.bin\" 1300 /C:" +
                                      FileDigest(fx.inst().workDir + "/App.bin") + "\r\n"))
      << capture;
  EXPECT_EQ(test::ReadFile(fx.storeDir() + "/App.bin"), content);
  EXPECT_EQ(Value(fx.TerminalRow()[2]), "Z:App.bin");
}

}  // namespace
}  // namespace kestrov::e2e
