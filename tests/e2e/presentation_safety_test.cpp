// Presentation downloads under hostile names and texts, with runs side by side, and stopped
// while the archiver runs: whole runs of the program against terminal simulators over loopback,
// the installation database and the archiver the installation links.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "installation.h"

namespace kestrov::e2e {
namespace {

using Clock = std::chrono::steady_clock;

constexpr char kEndLine[] = "****** Programm Kestrov.exe beendet ******";

// A text as an SQL literal.
std::string Sql(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    quoted += c;
    if (c == '\'') quoted += '\'';
  }
  return quoted + "'";
}

void AddProfile(InstallationFixture& fx, int typ, const std::string& profile) {
  fx.Exec("INSERT INTO G2006DatDnlLst (DdlNam, DdlTyp, DdlTrm, DdlDtv, DdlDtb, DdlUzv, DdlUzb, "
          "DdlZag) VALUES (" + Sql(profile) + ", " + std::to_string(typ) + ", '" + fx.terminal() +
          "', '2020-12-07', '2020-12-09', '2020-01-01 08:00:00', '2020-01-01 17:00:00', 1)");
}

void AddText(InstallationFixture& fx, int typ, const std::string& profile, int number,
             const std::string& text) {
  fx.Exec("INSERT INTO G2006TxtDnlLst (TxtNam, TxtTyp, TxtLfd, TxtTxt, TxtAus) VALUES (" +
          Sql(profile) + ", " + std::to_string(typ) + ", " + std::to_string(number) + ", " +
          Sql(text) + ", 'center')");
}

// A Typ 50 entry: its list row (open-ended), the terminal-file row naming its module, the module.
void AddEntry(InstallationFixture& fx, int typ, const std::string& profile,
              const std::string& module, const std::string& folder) {
  std::filesystem::create_directories(fx.inst().root + "/zusatzmodule/" + folder);
  if (module.find_first_of("/\r\n") == std::string::npos) {
    test::WriteFile(fx.inst().root + "/zusatzmodule/" + folder + "/" + module +
                        (typ == 2 ? ".bmp" : ".exc"),
                    "module " + module);
  }
  fx.Exec("INSERT INTO G2006DatDnlLst (DdlNam, DdlTyp, DdlTrm, DdlDnm, DdlDtv, DdlDtb, DdlUzv, "
          "DdlUzb, DdlZag) VALUES (" + Sql(profile) + ", " + std::to_string(typ) + ", '" +
          fx.terminal() + "', " + Sql(profile + ".file") +
          ", '2020-01-01', NULL, '2020-01-01 08:00:00', '2020-01-01 17:00:00', 1)");
  fx.Exec("INSERT INTO O2006TrmDatei (TrdNam, TrdTyp, TrdTxt) VALUES (" + Sql(profile + ".file") +
          ", " + std::to_string(typ) + ", " + Sql(module) + ")");
}

std::string WelcomeText(const std::string& text) {
  return "&Text01=<p align='center'><FONT COLOR='#000099' SIZE='64' FACE='ARIAL'>" + text +
         "</FONT></p>";
}

// Files anywhere below `root` whose name is `name`.
bool AnyFileNamed(const std::string& root, const std::string& name) {
  std::error_code error;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root, error)) {
    if (entry.path().filename() == name) return true;
  }
  return false;
}

// Whether the module folder holds anything of a run's package folder or package.
bool PackageLeftIn(const std::string& folder) {
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(".kestrov-", 0) == 0 || entry.path().extension() == ".prf") return true;
  }
  return false;
}

// --- Hostile names ------------------------------------------------------------------------------

// Names with blanks, quotes, "$", ";", a leading "-" and Windows-1252 bytes load as they are, and
// never run a command. A profile with a double quote, which the terminal's quoted names cannot
// carry, is refused before the login; every other run succeeds with the whole package. One case per
// test process: a sanitizer build keeps the first installation's data source for the process.
struct NameCase {
  const char* name;
  std::string profile;
  std::string module;  // file name in the welcome-board folder
  bool accepted;
};

void PrintTo(const NameCase& c, std::ostream* os) { *os << c.name; }

class HostileNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(HostileNames, LoadAsTextAndRunNoCommand) {
  const NameCase& c = GetParam();
  if (WindowsProgram() && c.module.find('\xE9') != std::string::npos)
    GTEST_SKIP() << "Wine reads the host's file names as UTF-8, where a Windows-1252 byte is none";
  InstallationFixture fx;
  const std::string folder = fx.inst().root + "/zusatzmodule/welcomeboard";
  std::filesystem::create_directories(folder);
  test::WriteFile(folder + "/" + c.module, "module bytes");
  AddProfile(fx, 5, c.profile);
  AddText(fx, 5, c.profile, 1, "Guten Tag");
  ASSERT_TRUE(fx.StartSimulator({"--has-module", c.module}));
  test::ProgramResult run = fx.RunTyp("5", c.profile, "../../zusatzmodule/welcomeboard/" + c.module);
  EXPECT_FALSE(AnyFileNamed(fx.dir(), "PWNED"));
  EXPECT_FALSE(PackageLeftIn(folder));
  if (!c.accepted) {
    EXPECT_EQ(run.resultCode, 1) << run.out;
    EXPECT_EQ(fx.capture().find("USER"), std::string::npos);
    return;
  }
  EXPECT_EQ(run.resultCode, 0) << run.out;
  const std::string package = fx.storeDir() + "/" + c.profile + ".prf";
  const std::string base = c.module.substr(0, c.module.rfind('.'));
  EXPECT_EQ(test::ZipNames(package), base + ".txt\nExtPres.tim\n");
  EXPECT_EQ(test::ZipMember(package, base + ".txt"), WelcomeText("Guten Tag"));
  EXPECT_EQ(test::ReadFile(folder + "/" + base + ".txt"), WelcomeText("Guten Tag"));
}

INSTANTIATE_TEST_SUITE_P(
    Names, HostileNames,
    ::testing::Values(
        NameCase{"QuoteInProfile", "P\" -T \"-TT=touch${IFS}PWNED;true${IFS}", "welcome.exc", false},
        NameCase{"OptionAsProfile", "-TT=touch PWNED", "welcome.exc", true},
        NameCase{"OptionsInModule", "Empfang", "we lcome -TT=touch PWNED.exc", true},
        NameCase{"ShellAndCp1252", "caf\xE9 $HOME;x `id`", "-T caf\xE9 $x;y.exc", true}),
    [](const ::testing::TestParamInfo<NameCase>& info) { return std::string(info.param.name); });

// Typ 50 takes the same names from the database; names with a control character or a module
// name with a separator are passed over with one log line, and the run says so.
TEST(PresentationNames, AllCustomerDesignsTakeHostileNamesAndPassOverControlCharacters) {
  InstallationFixture fx;
  // Wine reads the host's file names as UTF-8, where a Windows-1252 byte is no character.
  const std::string e = WindowsProgram() ? "e" : "\xE9";
  AddEntry(fx, 5, "E -T -TT=touch PWNED;x $y", "we lcome $x;'q' -T", "welcomeboard");
  AddText(fx, 5, "E -T -TT=touch PWNED;x $y", 1, "Willkommen");
  AddEntry(fx, 6, "News\r\nUPDSYSDB 1 2 3", "news", "newsboard");
  AddEntry(fx, 7, "Laufband", "tick\r\nUPDSYSDB 1 2 3", "ticker");
  AddEntry(fx, 7, "Weg", "../../../important", "ticker");
  AddEntry(fx, 2, "Logo -TT=x", "Lo go " + e, "kundendesign");
  // A '"' would end the terminal's quoted name early: passed over as well.
  AddEntry(fx, 6, "I\" -T \"-TT=touch${IFS}PWNED;true${IFS}", "news2", "newsboard");
  test::WriteFile(fx.inst().root + "/important.exc", "not a module");
  ASSERT_TRUE(fx.StartSimulator({"--capture", fx.dir() + "/conn%n.bin"}));
  test::ProgramResult run = fx.RunTyp("50", "x", "x");
  // Entries passed over count for the run's result.
  EXPECT_EQ(run.resultCode, 1) << run.out;
  EXPECT_FALSE(AnyFileNamed(fx.dir(), "PWNED"));
  const std::vector<std::string> log = fx.RunLog();
  EXPECT_TRUE(Contains(log, "-- Name in Downloadliste ungueltig: News??UPDSYSDB 1 2 3 / news "
                            "--> nicht geladen"));
  EXPECT_TRUE(Contains(log, "-- Name in Downloadliste ungueltig: Laufband / tick??UPDSYSDB 1 2 "
                            "3 --> nicht geladen"));
  EXPECT_TRUE(Contains(log, "-- Name in Downloadliste ungueltig: Weg / ../../../important --> "
                            "nicht geladen"));
  EXPECT_TRUE(Contains(log, "-- Name in Downloadliste ungueltig: I\" -T \"-TT=touch${IFS}PWNED;"
                            "true${IFS} / news2 --> nicht geladen"));
  EXPECT_TRUE(Contains(log, "-- Download Kundendesign: Lo go " + e + ".bmp in " + fx.terminal() + " "));
  EXPECT_TRUE(Contains(log, "-- Download Kundendesign: we lcome $x;'q' -T.exc in " +
                                fx.terminal() + " "));
  for (const std::string& line : log) EXPECT_EQ(line.find("UPDSYSDB 1 2 3\r"), std::string::npos);
  // No second command line reached the terminal on any connection.
  for (int n = 1; n <= 4; ++n) {
    const std::string path = fx.dir() + "/conn" + std::to_string(n) + ".bin";
    if (test::FileExists(path)) {
      EXPECT_EQ(test::ReadFile(path).find("UPDSYSDB"), std::string::npos) << n;
    }
  }
  EXPECT_EQ(test::ZipMember(fx.storeDir() + "/Logo -TT=x.prf", "Lo go " + e + ".bmp"),
            "module Lo go " + e);
  EXPECT_EQ(test::ZipMember(fx.storeDir() + "/E -T -TT=touch PWNED;x $y.prf",
                            "we lcome $x;'q' -T.txt"),
            WelcomeText("Willkommen"));
  EXPECT_TRUE(test::FileExists(fx.inst().root + "/important.exc"));
}

// Names Windows takes for a device (a module's, the last part of a profile's) never reach a file
// call: the entry is passed over with one log line, every other entry loads, the run ends 1. On
// Windows the device would be opened: a serial port blocks the run for good.
TEST(PresentationNames, AllCustomerDesignsPassOverDeviceNames) {
  InstallationFixture fx;
  AddEntry(fx, 5, "Vor", "welcome", "welcomeboard");
  AddText(fx, 5, "Vor", 1, "Willkommen");
  const char* const devices[] = {"COM1", "NUL", "CON.txt", "lpt9 ", "Aux.", "conin$"};
  for (const char* device : devices) {
    AddEntry(fx, 6, std::string("P-") + device, device, "newsboard");
  }
  AddEntry(fx, 6, "sub\\prn.x", "news", "newsboard");
  AddEntry(fx, 3, "Nach", "intern", "internepraesentationen");
  ASSERT_TRUE(fx.StartSimulator());
  test::ProgramResult run = fx.RunTyp("50", "x", "x");
  EXPECT_EQ(run.resultCode, 1) << run.out;
  const std::vector<std::string> log = fx.RunLog();
  for (const char* device : devices) {
    EXPECT_TRUE(Contains(log, std::string("-- Name in Downloadliste ungueltig: P-") + device +
                                  " / " + device + " --> nicht geladen"))
        << device;
  }
  EXPECT_TRUE(Contains(log, "-- Name in Downloadliste ungueltig: sub\\prn.x / news --> nicht "
                            "geladen"));
  EXPECT_TRUE(Contains(log, "-- Download Kundendesign: welcome.exc in " + fx.terminal() + " "));
  EXPECT_TRUE(Contains(log, "-- Download Kundendesign: intern.exc in " + fx.terminal() + " "));
  EXPECT_EQ(test::ZipMember(fx.storeDir() + "/Vor.prf", "welcome.txt"), WelcomeText("Willkommen"));
  EXPECT_TRUE(test::FileExists(fx.storeDir() + "/intern.exc"));
}

// A Profil on the command line that the terminal's quoted names cannot carry, or whose last part
// is a device name, is refused before the login as a control character is: exit 1, nothing sent.
TEST(PresentationNames, DeviceNamesAndQuotesInProfilAreRefusedBeforeTheLogin) {
  InstallationFixture fx;
  const std::string folder = fx.inst().root + "/zusatzmodule/welcomeboard";
  std::filesystem::create_directories(folder);
  test::WriteFile(folder + "/welcome.exc", "module bytes");
  ASSERT_TRUE(fx.StartSimulator({"--capture", fx.dir() + "/conn%n.bin"}));
  for (const std::string profile : {"COM3", "nul.prf", "a/CON", "a\\Lpt1 .x", "Say \"hi\""}) {
    SCOPED_TRACE(profile);
    AddProfile(fx, 5, profile);
    test::ProgramResult run = fx.RunTyp("5", profile, "../../zusatzmodule/welcomeboard/welcome.exc");
    EXPECT_EQ(run.resultCode, 1) << run.out;
    EXPECT_TRUE(Contains(fx.RunLog(), "unzulaessiger Name in Parameter --> Abbruch"));
  }
  EXPECT_FALSE(test::FileExists(fx.dir() + "/conn1.bin"));
  EXPECT_FALSE(PackageLeftIn(folder));
}

// A profile name that climbs out of the module folder touches nothing there.
TEST(PresentationNames, ProfileWithParentFoldersTouchesNothingOutside) {
  InstallationFixture fx;
  const std::string folder = fx.inst().root + "/zusatzmodule/welcomeboard";
  std::filesystem::create_directories(folder);
  test::WriteFile(folder + "/welcome.exc", "module bytes");
  test::WriteFile(fx.inst().root + "/important.prf", "keep me");
  AddProfile(fx, 5, "../../important");
  ASSERT_TRUE(fx.StartSimulator({"--has-module", "welcome.exc"}));
  fx.RunTyp("5", "../../important", "../../zusatzmodule/welcomeboard/welcome.exc");
  EXPECT_EQ(test::ReadFile(fx.inst().root + "/important.prf"), "keep me");
  EXPECT_FALSE(PackageLeftIn(folder));
}

// --- Packages that cannot be built ----------------------------------------------------------------

// A text file that cannot be replaced ends the run before anything is sent, and the row shows it.
TEST(PresentationPackage, UnwritableTextFileEndsTheRunAndSendsNothing) {
  InstallationFixture fx;
  const std::string folder = fx.inst().root + "/zusatzmodule/welcomeboard";
  std::filesystem::create_directories(folder + "/welcome.txt");  // a folder where the text goes
  test::WriteFile(folder + "/welcome.exc", "module bytes");
  AddProfile(fx, 5, "Empfang");
  AddText(fx, 5, "Empfang", 1, "Guten Tag");
  ASSERT_TRUE(fx.StartSimulator({"--has-module", "welcome.exc"}));
  test::ProgramResult run = fx.RunTyp("5", "Empfang", "../../zusatzmodule/welcomeboard/welcome.exc");
  EXPECT_EQ(run.resultCode, -1);
  EXPECT_TRUE(Contains(fx.RunLog(), "Profile konnte nicht erzeugt werden: -1"));
  EXPECT_EQ(fx.capture(), "");
  auto row = fx.TerminalRow();
  EXPECT_EQ(Value(row[4]), "-1");
  EXPECT_EQ(Value(row[6]), "0");
  EXPECT_FALSE(PackageLeftIn(folder));
}

// Once against the PostgreSQL test server: a text the session's code page cannot hold breaks the
// text list off; the run fails and sends nothing.
TEST(PresentationPackagePostgreSql, TextTheCodePageCannotHoldFailsTheRun) {
  InstallationFixture fx(kestrov::testing::DbKind::kPostgreSql);
  const std::string folder = fx.inst().root + "/zusatzmodule/welcomeboard";
  std::filesystem::create_directories(folder);
  test::WriteFile(folder + "/welcome.exc", "module bytes");
  AddProfile(fx, 5, "Empfang");
  AddText(fx, 5, "Empfang", 1, "Guten Tag");
  fx.Exec("INSERT INTO G2006TxtDnlLst (TxtNam, TxtTyp, TxtLfd, TxtTxt, TxtAus) VALUES "
          "('Empfang', 5, 2, U&'Gr\\00FC\\00DFe \\03A9 \\4E16', 'center')");
  ASSERT_TRUE(fx.StartSimulator({"--has-module", "welcome.exc"}));
  test::ProgramResult run = fx.RunTyp("5", "Empfang", "../../zusatzmodule/welcomeboard/welcome.exc");
  EXPECT_NE(run.resultCode, 0);
  const std::vector<std::string> log = fx.RunLog();
  EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const std::string& line) {
    return line.rfind("Fehler beim Lesen der Texte : ", 0) == 0;
  })) << fx.LogBytes();
  EXPECT_EQ(fx.capture().find("DOWNLOADPRF"), std::string::npos);
}

// --- Stopped while the archiver runs ------------------------------------------------------------

// An archiver that sleeps with a child of its own, writing both process ids first.
void SleepingArchiver(const InstallationFixture& fx, const std::string& pids) {
  const std::string archiver = fx.archiverPath();
  std::filesystem::remove(archiver);
  test::WriteFile(archiver, "#!/bin/sh\nsleep 60 & echo $$ $! > '" + pids + ".part'; mv '" +
                                pids + ".part' '" + pids + "'; wait\n");
  std::filesystem::permissions(archiver, std::filesystem::perms::owner_all);
}

std::function<void(int)> TermOnceArchiving(const std::string& pids, Clock::time_point* sent) {
  return [pids, sent](int pid) {
    test::WaitForFile(pids, 20000);
    *sent = Clock::now();
    ::kill(pid, SIGTERM);
  };
}

bool ProcessGone(int pid) {
  for (int i = 0; i < 100; ++i) {
    const std::string stat = test::ReadFile("/proc/" + std::to_string(pid) + "/stat");
    if (stat.empty() || stat.find(") Z") != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// One Typ per test process (a sanitizer build keeps the first installation's data source).
class PresentationStop : public ::testing::TestWithParam<std::string> {};

TEST_P(PresentationStop, StopWhileArchivingEndsTheRunWithTheInterruption) {
  if (WindowsProgram()) GTEST_SKIP() << "the archiver here is a shell script";
  {
    const std::string typ = GetParam();
    InstallationFixture fx;
    const std::string pids = fx.dir() + "/pids";
    SleepingArchiver(fx, pids);
    AddEntry(fx, 5, "Empfang", "welcome", "welcomeboard");
    AddEntry(fx, 7, "Laufband", "news1", "ticker");
    ASSERT_TRUE(fx.StartSimulator({"--has-module", "welcome.exc"}));
    Clock::time_point sent{};
    test::ProgramResult run =
        fx.Run({"tester", fx.terminal(), typ, "Empfang",
                "../../zusatzmodule/welcomeboard/welcome.exc", "*NONE"},
               false, TermOnceArchiving(pids, &sent));
    EXPECT_LT(std::chrono::duration<double>(Clock::now() - sent).count(), 5.0);
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.resultCode, 10004);
    EXPECT_EQ(run.exitStatus, 10004 & 0xFF);
    auto row = fx.TerminalRow();
    EXPECT_EQ(Value(row[4]), "10004");
    EXPECT_EQ(Value(row[6]), "0");
    const std::vector<std::string> log = fx.RunLog();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), kEndLine);
    EXPECT_TRUE(Contains(log, "Profile konnte nicht erzeugt werden: 10004"));
    // The list ends with the stop: the ticker is never loaded.
    EXPECT_EQ(fx.capture().find("ticker"), std::string::npos);
    int archiver = 0;
    int child = 0;
    std::sscanf(test::ReadFile(pids).c_str(), "%d %d", &archiver, &child);
    EXPECT_TRUE(ProcessGone(archiver));
    EXPECT_TRUE(ProcessGone(child));
    EXPECT_FALSE(PackageLeftIn(fx.inst().root + "/zusatzmodule/welcomeboard"));
  }
}

INSTANTIATE_TEST_SUITE_P(Typ, PresentationStop, ::testing::Values("5", "50"));

// A run killed outright leaves its package folder; the next run in that module folder removes it
// (a living run's folder, whose lock its run holds, stays: see the presentation tests).
TEST(PresentationLeftovers, AKilledRunsPackageFolderGoesWithTheNextRun) {
  if (WindowsProgram()) GTEST_SKIP() << "the archiver here is a shell script";
  InstallationFixture fx;
  const std::string folder = fx.inst().root + "/zusatzmodule/welcomeboard";
  const std::string pids = fx.dir() + "/pids";
  SleepingArchiver(fx, pids);
  AddEntry(fx, 5, "Empfang", "welcome", "welcomeboard");
  AddText(fx, 5, "Empfang", 1, "Guten Tag");
  ASSERT_TRUE(fx.StartSimulator({"--has-module", "welcome.exc"}));
  const std::vector<std::string> args = {"tester", fx.terminal(), "5", "Empfang",
                                         "../../zusatzmodule/welcomeboard/welcome.exc", "*NONE"};
  test::ProgramResult killed = fx.Run(args, false, [&](int pid) {
    test::WaitForFile(pids, 20000);
    ::kill(pid, SIGKILL);
  });
  EXPECT_EQ(killed.signal, SIGKILL);
  int archiver = 0;
  int child = 0;
  std::sscanf(test::ReadFile(pids).c_str(), "%d %d", &archiver, &child);
  if (archiver > 0) ::kill(archiver, SIGKILL);
  if (child > 0) ::kill(child, SIGKILL);
  ASSERT_TRUE(PackageLeftIn(folder));

  std::filesystem::remove(fx.archiverPath());
  std::filesystem::create_symlink("/usr/bin/zip", fx.archiverPath());
  test::ProgramResult next = fx.Run(args);
  EXPECT_EQ(next.resultCode, 0) << next.out;
  EXPECT_FALSE(PackageLeftIn(folder));
}

// --- Runs side by side --------------------------------------------------------------------------

// More terminals of the same installation, each with a simulator of its own at port 5010.
class Terminals {
 public:
  Terminals(InstallationFixture& fx, int count, const std::vector<std::string>& options) {
    for (int i = 0; i < count; ++i) {
      const std::string address = test::UniqueLoopbackAddress();
      const std::string dir = fx.dir() + "/terminal" + std::to_string(i);
      std::filesystem::create_directories(dir);
      fx.Exec("INSERT INTO KVR1140TRM (TrmNam, TrmDtd, TrmDac) VALUES ('" + address +
              "', '20000101000000', 0)");
      std::vector<std::string> args = {"--listen", address, "--port", "5010", "--ready-file",
                                       dir + "/ready", "--store", dir + "/store", "--log",
                                       dir + "/termsim.log"};
      args.insert(args.end(), options.begin(), options.end());
      simulators_.push_back(std::make_unique<test::BackgroundProcess>(
          test::BuiltProgram("kestrov-termsim"), args, dir));
      addresses_.push_back(address);
      stores_.push_back(dir + "/store");
      ready_ = test::WaitForFile(dir + "/ready", 10000) && (i == 0 || ready_);
    }
  }
  bool ready() const { return ready_; }
  const std::string& address(int i) const { return addresses_[static_cast<size_t>(i)]; }
  const std::string& store(int i) const { return stores_[static_cast<size_t>(i)]; }

 private:
  std::vector<std::unique_ptr<test::BackgroundProcess>> simulators_;
  std::vector<std::string> addresses_;
  std::vector<std::string> stores_;
  bool ready_ = true;
};

// Runs the program for every terminal at once; run i loads `profileOf(i)`.
std::vector<test::ProgramResult> RunSideBySide(InstallationFixture& fx, const Terminals& terminals,
                                               int count, const std::string& typ,
                                               const std::function<std::string(int)>& profileOf,
                                               const std::string& source) {
  std::vector<test::ProgramResult> runs(static_cast<size_t>(count));
  std::vector<std::thread> threads;
  for (int i = 0; i < count; ++i) {
    threads.emplace_back([&, i] {
      runs[static_cast<size_t>(i)] =
          fx.Run({"tester", terminals.address(i), typ, profileOf(i), source, "*NONE"});
    });
  }
  for (std::thread& thread : threads) thread.join();
  return runs;
}

// A board of its own for every terminal, or one board for all: one case per test process (a
// sanitizer build keeps the first installation's data source).
class BoardsSideBySide : public ::testing::TestWithParam<bool> {};

TEST_P(BoardsSideBySide, EveryTerminalGetsItsOwnWholeBoard) {
  if (WindowsProgram()) GTEST_SKIP() << "twenty programs under Wine at once take too long";
  constexpr int kRuns = 20;
  struct Case {
    bool oneProfile;
  };
  {
    const Case c{GetParam()};
    InstallationFixture fx;
    const std::string folder = fx.inst().root + "/zusatzmodule/welcomeboard";
    std::filesystem::create_directories(folder);
    test::WriteFile(folder + "/welcome.exc", "module bytes");
    auto profileOf = [&](int i) { return c.oneProfile ? std::string("Alle") : "Tafel" + std::to_string(i); };
    // Long texts, so that a file half written or written by two runs at once would show.
    auto textOf = [&](int i) {
      return (c.oneProfile ? std::string("Alle") : "Tafel " + std::to_string(i)) + " " +
             std::string(3000, static_cast<char>('a' + (c.oneProfile ? 0 : i)));
    };
    for (int i = 0; i < (c.oneProfile ? 1 : kRuns); ++i) {
      AddProfile(fx, 5, profileOf(i));
      AddText(fx, 5, profileOf(i), 1, textOf(i));
    }
    Terminals terminals(fx, kRuns, {"--has-module", "welcome.exc"});
    ASSERT_TRUE(terminals.ready());
    std::vector<test::ProgramResult> runs = RunSideBySide(
        fx, terminals, kRuns, "5", profileOf, "../../zusatzmodule/welcomeboard/welcome.exc");
    for (int i = 0; i < kRuns; ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(runs[static_cast<size_t>(i)].resultCode, 0) << runs[static_cast<size_t>(i)].out;
      const std::string package = terminals.store(i) + "/" + profileOf(i) + ".prf";
      EXPECT_EQ(test::ZipNames(package), "welcome.txt\nExtPres.tim\n");
      EXPECT_EQ(test::ZipMember(package, "welcome.txt"), WelcomeText(textOf(i)));
    }
    // The module folder keeps one whole text of one of the runs, and no package.
    const std::string kept = test::ReadFile(folder + "/welcome.txt");
    bool whole = false;
    for (int i = 0; i < kRuns; ++i) whole = whole || kept == WelcomeText(textOf(i));
    EXPECT_TRUE(whole) << kept.substr(0, 100);
    EXPECT_FALSE(PackageLeftIn(folder));
  }
}

INSTANTIATE_TEST_SUITE_P(PresentationSideBySide, BoardsSideBySide, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "OneBoardForAll" : "BoardPerTerminal");
                         });

TEST(PresentationSideBySide, TickersOnOneSettingsFileKeepItsOtherLines) {
  if (WindowsProgram()) GTEST_SKIP() << "six programs under Wine at once take too long";
  constexpr int kRuns = 6;
  InstallationFixture fx;
  const std::string folder = fx.inst().root + "/zusatzmodule/ticker";
  std::filesystem::create_directories(folder);
  test::WriteFile(folder + "/news1.exc", "module bytes");
  const std::string settings = "[Settings]\r\nSpeed=3\r\nTickerText=old\r\n\r\n[Font]\r\nSize=20\r\n";
  test::WriteFile(folder + "/news1.Tim", settings);
  auto profileOf = [](int i) { return "Band" + std::to_string(i); };
  for (int i = 0; i < kRuns; ++i) {
    AddProfile(fx, 7, profileOf(i));
    AddText(fx, 7, profileOf(i), 1, "Meldung " + std::to_string(i));
  }
  Terminals terminals(fx, kRuns, {"--has-module", "news1.exc"});
  ASSERT_TRUE(terminals.ready());
  std::vector<test::ProgramResult> runs = RunSideBySide(
      fx, terminals, kRuns, "7", profileOf, "../../zusatzmodule/ticker/news1.exc");
  auto withText = [&](int i) {
    return "[Settings]\r\nSpeed=3\r\nTickerText=\"Meldung " + std::to_string(i) +
           "\"\r\n\r\n[Font]\r\nSize=20\r\n";
  };
  for (int i = 0; i < kRuns; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(runs[static_cast<size_t>(i)].resultCode, 0) << runs[static_cast<size_t>(i)].out;
    EXPECT_EQ(test::ZipMember(terminals.store(i) + "/" + profileOf(i) + ".prf", "news1.tim"),
              withText(i));
  }
  const std::string kept = test::ReadFile(folder + "/news1.Tim");
  bool whole = false;
  for (int i = 0; i < kRuns; ++i) whole = whole || kept == withText(i);
  EXPECT_TRUE(whole) << kept;
}

}  // namespace
}  // namespace kestrov::e2e
