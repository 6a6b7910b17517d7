// The presentation download against the terminal simulator over loopback and a SQLite
// installation, with the real archiver: what the terminal is sent and keeps, what the host
// leaves behind, and every way the download fails.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/run_context.h"
#include "base/text.h"
#include "db/kestrov_sql.h"
#include "db/sql_hlp.h"
#include "link/vx_socket.h"
#include "odbc_fixture.h"
#include "presentation/package.h"
#include "presentation/presentation.h"
#include "presentation/time_control.h"
#include "presentation_test_support.h"
#include "test_support.h"

namespace kestrov {
namespace {

using Lines = std::vector<std::string>;

// The validity window every sequence case uses: Monday 7 to Wednesday 9 December 2020, one
// period from 08:00 to 17:00 (long past, so never shifted to yesterday).
constexpr char kWindow[] = "Start=\"07122020\" Ende=\"09122020\" VonBis=108002359200002359300001700";

// One installation per test process: in sanitizer builds the SQLite driver's settings library
// stays loaded with the first data source's settings, so a second installation in the same
// process would not be found. Each Site starts from a clean state of it.
struct SharedInstallation {
  SharedInstallation() {
    db = testing::CreateSqliteInstallation(folder.root() + "/db", /*seed=*/false);
    terminal = test::UniqueLoopbackAddress();
  }
  test::ArchiverFolder folder;
  testing::OdbcInstallation db;
  std::string terminal;
  int cases = 0;
};

SharedInstallation& Shared() {
  static SharedInstallation shared;
  return shared;
}

// The installation with its terminal, as one case needs it: folders, database, simulator, and a
// run context logged in and connected as the run driver leaves it.
class Site {
 public:
  Site() : folder_(Shared().folder), db_(Shared().db), terminal_(Shared().terminal) {
    EXPECT_EQ(db_.error, "");
    caseDir_ = folder_.root() + "/case" + std::to_string(++Shared().cases);
    std::filesystem::create_directories(caseDir_);
    std::filesystem::remove_all(folder_.modules());
    std::filesystem::create_directories(folder_.modules());
    std::filesystem::remove(folder_.archiver());
    for (const char* table : {"G2006DatDnlLst", "G2006TxtDnlLst", "O2006TrmDatei", "KVR1140TRM"}) {
      Exec(std::string("DELETE FROM ") + table);
    }
    Exec("INSERT INTO KVR1140TRM (TrmNam, TrmDtd, TrmDac) VALUES ('" + terminal_ +
         "', '20000101000000', 1)");
    EXPECT_EQ(SQL_Connect(ctx, db_.user, db_.password, db_.dsn, "KAVRIMON"), 0);
    ctx.terminalName = terminal_;
    ctx.log = CommLog(caseDir_ + "/comm.log", "");
  }
  ~Site() {
    ctx.terminalSocket.reset();
    ctx.db.reset();
    simulator_.reset();
  }

  test::ArchiverFolder& folder() { return folder_; }
  std::string store() const { return caseDir_ + "/store"; }
  std::string module(const std::string& name) const { return folder_.modules() + "/" + name; }

  void Exec(const std::string& sql) {
    testing::OdbcConnection conn(db_);
    EXPECT_EQ(conn.error().empty() ? conn.Exec(sql) : conn.error(), "") << sql;
  }
  std::string Value(const std::string& sql) {
    testing::OdbcConnection conn(db_);
    auto row = conn.QueryRow(sql);
    return row && !row->empty() ? (*row)[0].value_or("NULL") : "<no row>";
  }
  std::string Date(int days) { return testing::OdbcConnection(db_).Date(days); }

  void Profile(const std::string& name, int typ, const std::string& from, const std::string& to,
               const std::string& startTime = "'2020-01-01 08:00:00'",
               const std::string& endTime = "'2020-01-01 17:00:00'", int mode = 2) {
    Exec("INSERT INTO G2006DatDnlLst (DdlNam, DdlTyp, DdlTrm, DdlDtv, DdlDtb, DdlUzv, DdlUzb, "
         "DdlZag) VALUES ('" + name + "', " + std::to_string(typ) + ", '" + terminal_ + "', " +
         from + ", " + to + ", " + startTime + ", " + endTime + ", " + std::to_string(mode) + ")");
  }
  void Text(const std::string& list, int typ, int number, const std::string& text,
            const std::string& alignment) {
    Exec("INSERT INTO G2006TxtDnlLst (TxtNam, TxtTyp, TxtLfd, TxtTxt, TxtAus) VALUES ('" + list +
         "', " + std::to_string(typ) + ", " + std::to_string(number) + ", '" + text + "', '" +
         alignment + "')");
  }

  // Starts the simulator and connects the run's handle to it.
  void Connect(const std::vector<std::string>& options = {}) {
    const std::string ready = caseDir_ + "/sim.ready";
    std::vector<std::string> args = {"--listen", terminal_, "--port", "0", "--ready-file", ready,
                                     "--capture", caseDir_ + "/capture.bin", "--store",
                                     store(), "--log", caseDir_ + "/termsim.log"};
    args.insert(args.end(), options.begin(), options.end());
    simulator_ = std::make_unique<test::BackgroundProcess>(test::BuiltProgram("kestrov-termsim"),
                                                           args, caseDir_);
    ASSERT_TRUE(test::WaitForFile(ready, 10000));
    const std::string where = test::ReadFile(ready);
    const int port = AtoiValue(where.substr(where.find(':') + 1));
    int error = 0;
    ctx.terminalSocket = OwnSocket(SocketCreate(&error));
    ASSERT_TRUE(ctx.terminalSocket);
    ASSERT_EQ(SocketSetAddress(ctx.terminalSocket.get(), terminal_), 0);
    SocketSetPort(ctx.terminalSocket.get(), static_cast<uint16_t>(port));
    SocketSetTimeout(ctx.terminalSocket.get(), 5);
    ASSERT_EQ(SocketConnect(ctx.terminalSocket.get()), 0);
  }

  // Fills the context as the run driver does for "<typText> <profile> ../../modules/<file>" and
  // runs the download; the module file is created unless `writeModule` is false.
  int Download(const std::string& typText, const std::string& profile, const std::string& file,
               bool writeModule = true) {
    if (writeModule) test::WriteFile(module(file), "module " + file);
    ctx.typText = typText;
    ctx.typ = static_cast<int16_t>(AtoiValue(typText));
    ctx.profile = profile;
    ctx.sourceDirectory = "../../modules/";
    ctx.sourceFileName = file;
    ctx.sourceBaseName = file.substr(0, file.rfind('.'));
    ctx.sourcePath = ctx.sourceDirectory + file;
    ctx.sourceSize = static_cast<int64_t>(test::ReadFile(module(file)).size());
    ::testing::internal::CaptureStdout();
    int result = DownloadPresentation(ctx);
    console = ::testing::internal::GetCapturedStdout();
    ctx.terminalSocket.reset();
    return result;
  }

  // The command channel as the terminal received it, each line reduced to what a case states:
  // announcements up to the file name, END lines without their checksum, file bytes as "<raw>",
  // TIMECTRL as its data (the simulator has checked CRC and length).
  Lines Commands() {
    simulator_.reset();
    std::string capture = test::ReadFile(caseDir_ + "/capture.bin");
    Lines lines;
    for (std::string line : test::CrLfLines(capture)) {
      if (line.find(" BEGIN ") != std::string::npos) {
        line = line.substr(0, line.find("\" ") + 1);
      } else if (line.find(" END ") != std::string::npos) {
        line = line.substr(0, line.find(" END ") + 4);
      } else if (line.front() == '<') {
        line = "<raw>";
      } else if (line.rfind("TIMECTRL ", 0) == 0) {
        size_t third = line.find(' ', line.find(' ', 9) + 1);
        line = "TIMECTRL " + line.substr(third + 1);
      }
      lines.push_back(line);
    }
    return lines;
  }

  std::string Log() const { return test::ReadFile(ctx.log.path()); }

  RunContext ctx;
  std::string console;

 private:
  test::ArchiverFolder& folder_;
  const testing::OdbcInstallation& db_;
  std::string terminal_;
  std::string caseDir_;
  std::unique_ptr<test::BackgroundProcess> simulator_;
};

const Lines kLogin = {"USER Supervisor", "PASS h2k9w4p7x3mzqa"};

Lines Join(Lines a, const Lines& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(PresentationDownload, CommandSequencesByTyp) {
  struct Case {
    std::string typText, profile, file;
    std::vector<std::string> simulator;
    Lines expected;
    bool moduleKnown;
  };
  const std::string prf = "DOWNLOADPRF END";
  const std::string exc = "DOWNLOADEXC END";
  const std::vector<Case> cases = {
      {"2", "Logo", "Logo.bmp", {},
       {"DOWNLOADPRF BEGIN TYP=2 \"Logo.prf\"", "<raw>", prf,
        "TIMECTRL Typ=2 Exc=\"*none\" Prof=\"Logo\" " + std::string(kWindow)},
       false},
      {"3", "Intern", "intern.exc", {},
       {"QRYEXC TYP=3 intern.exc", "DOWNLOADEXC BEGIN TYP=3 \"intern.exc\"", "<raw>", exc,
        "TIMECTRL Typ=3 Exc=\"intern\" Prof=\"Intern\" " + std::string(kWindow)},
       false},
      {"4", "Extern", "extern.exc", {"--has-module", "EXTERN.EXC"},
       {"QRYEXC TYP=4 extern.exc",
        "TIMECTRL Typ=4 Exc=\"extern\" Prof=\"Extern\" " + std::string(kWindow)},
       true},
      {"5", "Empfang", "welcome.exc", {"--has-module", "welcome.exc"},
       {"QRYEXC TYP=5 welcome.exc", "DOWNLOADPRF BEGIN TYP=5 \"Empfang.prf\"", "<raw>", prf,
        "TIMECTRL Typ=5 Exc=\"welcome\" Prof=\"Empfang\" " + std::string(kWindow)},
       true},
      {"05", "Empfang", "welcome.exc", {},
       {"QRYEXC TYP=05 welcome.exc", "DOWNLOADEXC BEGIN TYP=05 \"welcome.exc\"", "<raw>", exc,
        "DOWNLOADPRF BEGIN TYP=05 \"Empfang.prf\"", "<raw>", prf,
        "TIMECTRL Typ=05 Exc=\"welcome\" Prof=\"Empfang\" " + std::string(kWindow)},
       false},
      {"6", "News", "news.exc", {},
       {"QRYEXC TYP=6 news.exc", "DOWNLOADEXC BEGIN TYP=6 \"news.exc\"", "<raw>", exc,
        "DOWNLOADPRF BEGIN TYP=6 \"News.prf\"", "<raw>", prf,
        "TIMECTRL Typ=6 Exc=\"news\" Prof=\"News\" " + std::string(kWindow)},
       false},
      {"7", "Laufband", "ticker.exc", {"--has-module", "ticker.exc"},
       {"QRYEXC TYP=7 ticker.exc", "DOWNLOADPRF BEGIN TYP=7 \"Laufband.prf\"", "<raw>", prf,
        "TIMECTRL Typ=7 Exc=\"ticker\" Prof=\"Laufband\" " + std::string(kWindow)},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("Typ " + c.typText);
    Site site;
    site.folder().LinkZip();
    const int typ = AtoiValue(c.typText);
    site.Profile(c.profile, typ, "'2020-12-07'", "'2020-12-09'");
    site.Connect(c.simulator);
    EXPECT_EQ(site.Download(c.typText, c.profile, c.file), 0) << site.console;
    EXPECT_FALSE(site.ctx.endedEarly);
    EXPECT_EQ(site.Commands(), Join(kLogin, c.expected));
    // The profile package goes once sent; the module file always stays.
    EXPECT_FALSE(test::FileExists(site.module(c.profile + ".prf")));
    EXPECT_TRUE(test::FileExists(site.module(c.file)));
    if (typ == 3 || typ == 4) {
      EXPECT_FALSE(test::FileExists(site.store() + "/" + c.profile + ".prf"));
    } else {
      EXPECT_TRUE(test::FileExists(site.store() + "/" + c.profile + ".prf"));
    }
    // A terminal that has the module shows success and 100 % right after the query.
    const std::string status = site.Value("SELECT TrmDst || '/' || TrmDpg FROM KVR1140TRM");
    if (c.moduleKnown) {
      EXPECT_EQ(status, "0/100");
      EXPECT_NE(site.Log().find("   Modul im Terminal bereits vorhanden!\r\n"), std::string::npos);
    }
    const std::string log = site.Log();
    EXPECT_NE(log.find(Format("-->Download Kundendesign Typ %d\r\n", typ)), std::string::npos);
    EXPECT_NE(log.find("Anzahl Tage: 3\r\n   Terminalantwort:"), std::string::npos);
    EXPECT_NE(log.find("   Laden der Zeitsteuerung\r\n"), std::string::npos);
    // The closing line's own line feed shows as an empty line.
    EXPECT_EQ(log.substr(log.size() - 30), "------------------------- \r\n\r\n");
  }
}

TEST(PresentationDownload, PackageMembersAsTheTerminalReceivesThem) {
  {
    Site site;
    site.folder().LinkZip();
    site.Profile("Empfang", 5, "'2020-12-07'", "'2020-12-09'");
    site.Text("Empfang", 5, 3, "A<B & C+D 100%", "center");
    site.Text("Empfang", 5, 1, "Hallo", "left");
    site.Text("Empfang", 6, 2, "another list", "left");
    site.Connect();
    ASSERT_EQ(site.Download("5", "Empfang", "welcome.exc"), 0) << site.console;
    const std::string package = site.store() + "/Empfang.prf";
    EXPECT_EQ(test::ZipNames(package), "welcome.txt\nExtPres.Tim\n");
    const std::string text =
        "&Text01=<p align='left'><FONT COLOR='#000099' SIZE='64' FACE='ARIAL'>Hallo</FONT></p>"
        "&Text03=<p align='center'><FONT COLOR='#000099' SIZE='64' FACE='ARIAL'>"
        "A%26ltB %26 C%2BD 100%25</FONT></p>";
    EXPECT_EQ(test::ZipMember(package, "welcome.txt"), text);
    EXPECT_EQ(test::ZipMember(package, "ExtPres.Tim"),
              "[ExtPres]\nPrgName=welcome.exe\nTimeOut=3\n");
    // The files it was built from stay beside the module.
    EXPECT_EQ(test::ReadFile(site.module("welcome.txt")), text);
    EXPECT_TRUE(test::FileExists(site.module("ExtPres.Tim")));
  }
  {
    Site site;
    site.folder().LinkZip();
    site.Profile("Laufband", 7, "'2020-12-07'", "'2020-12-09'");
    site.Text("Laufband", 7, 1, "Hello", "center");
    site.Text("Laufband", 7, 2, "World", "center");
    test::WriteFile(site.module("ticker.Tim"), "[Settings]\r\nSpeed=3\r\n\r\n[Font]\r\nSize=20\r\n");
    site.Connect();
    ASSERT_EQ(site.Download("7", "Laufband", "ticker.exc"), 0) << site.console;
    const std::string package = site.store() + "/Laufband.prf";
    EXPECT_EQ(test::ZipNames(package), "ticker.Tim\n");
    EXPECT_EQ(test::ZipMember(package, "ticker.Tim"),
              "[Settings]\r\nSpeed=3\r\nTickerText=\"Hello\"\"World\"\r\n\r\n[Font]\r\nSize=20\r\n");
  }
}

TEST(PresentationDownload, RunningWindowStartsYesterdayAndEmptyEndTimeIsMidnight) {
  Site site;
  site.folder().LinkZip();
  site.Profile("Empfang", 5, "'" + site.Date(-10) + "'", "'" + site.Date(5) + "'",
               "'2020-01-01 08:00:00'", "NULL", 1);
  site.Connect({"--has-module", "welcome.exc"});
  ASSERT_EQ(site.Download("5", "Empfang", "welcome.exc"), 0) << site.console;
  auto ddmmyyyy = [](const std::string& iso) {
    return iso.substr(8, 2) + iso.substr(5, 2) + iso.substr(0, 4);
  };
  const std::string yesterday = ddmmyyyy(site.Date(-1));
  int weekday = WeekdayOfDate(yesterday);
  if (weekday == 0) weekday = 7;
  std::string entries;
  for (int day = 0; day < 7; ++day) {
    entries += std::to_string(weekday) + "08002359";
    weekday = weekday % 7 + 1;
  }
  const Lines commands = site.Commands();
  ASSERT_FALSE(commands.empty());
  EXPECT_EQ(commands.back(), "TIMECTRL Typ=5 Exc=\"welcome\" Prof=\"Empfang\" Start=\"" +
                                 yesterday + "\" Ende=\"" + ddmmyyyy(site.Date(5)) +
                                 "\" VonBis=" + entries);
}

TEST(PresentationDownload, MissingProfileEndsTheRunWithoutLeavingTheTerminalBusy) {
  for (bool committedBefore : {false, true}) {
    SCOPED_TRACE(committedBefore ? "a write of the run committed" : "nothing committed");
    Site site;
    site.folder().LinkZip();
    site.Connect();
    if (committedBefore) {
      SQL_Update_TrmStatus(site.ctx, site.ctx.terminalName, "20261207080000", 7, 0);
    }
    EXPECT_EQ(site.Download("5", "Fehlt", "welcome.exc"), 1403);
    EXPECT_TRUE(site.ctx.endedEarly);
    EXPECT_EQ(site.console, "Profil in Datenbank nicht gefunden \n");
    EXPECT_NE(site.Log().find("Profil in Datenbank nicht gefunden --> Abbruch\r\n"),
              std::string::npos);
    EXPECT_EQ(site.Commands(), Lines{});
    site.ctx.db.reset();  // the process ends: what is not committed is rolled back
    // The row as it was before the run (busy from the test's set-up) when nothing had been
    // committed; otherwise closed by an end mark.
    EXPECT_EQ(site.Value("SELECT TrmDac FROM KVR1140TRM"), committedBefore ? "0" : "1");
  }
}

TEST(PresentationDownload, UnreadableProfileReportsTheDatabaseCode) {
  Site site;
  site.Connect();
  site.Exec("ALTER TABLE G2006DatDnlLst RENAME TO DnlLstAway");
  const int result = site.Download("5", "Empfang", "welcome.exc");
  site.Exec("ALTER TABLE DnlLstAway RENAME TO G2006DatDnlLst");
  EXPECT_LT(result, 0);
  EXPECT_TRUE(site.ctx.endedEarly);
  EXPECT_EQ(site.console, Format("Fehler beim Lesen der Profildaten : %d\n", result));
  EXPECT_NE(site.Log().find("Profil in Datenbank nicht gefunden --> Abbruch"), std::string::npos);
}

TEST(PresentationDownload, PackageFailuresEndTheRun) {
  struct Case {
    const char* name;
    std::string typText;
    std::string archiver;  // script body; empty: no archiver at all
    int expected;
    std::string logLine;
  };
  const std::vector<Case> cases = {
      {"archiver missing", "5", "", -1, "Profile konnte nicht erzeugt werden: -1"},
      {"archiver failing", "6", "exit 12", 12, "Profile konnte nicht erzeugt werden: 12"},
      {"archiver hanging", "7", "exec sleep 30", -99, "Profile konnte nicht erzeugt werden: -99"},
      {"logo without archiver", "2", "", -1, "Logo-Prf konnte nicht erzeugt werden: -1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Site site;
    if (!c.archiver.empty()) site.folder().FakeArchiver(c.archiver);
    site.ctx.archiverTimeoutMs = 300;
    const int typ = AtoiValue(c.typText);
    site.Profile("P", typ, "'2020-12-07'", "'2020-12-09'");
    site.Connect();
    EXPECT_EQ(site.Download(c.typText, "P", "m.exc"), c.expected);
    EXPECT_TRUE(site.ctx.endedEarly);
    EXPECT_NE(site.Log().find(c.logLine + "\r\n"), std::string::npos) << site.Log();
    EXPECT_EQ(site.Commands(), Lines{});
  }
}

TEST(PresentationDownload, ProfileWithShellCharactersReachesTheArchiverAsText) {
  Site site;
  site.folder().LinkZip();
  const std::string profile = "Empf; rm -rf `x` $(y) & | > *";
  site.Profile(profile, 5, "'2020-12-07'", "'2020-12-09'");
  site.Connect({"--has-module", "welcome.exc"});
  ASSERT_EQ(site.Download("5", profile, "welcome.exc"), 0) << site.console;
  EXPECT_EQ(test::ZipNames(site.store() + "/" + profile + ".prf"), "welcome.txt\nExtPres.Tim\n");
  EXPECT_FALSE(test::FileExists(site.module(profile + ".prf")));
}

TEST(PresentationDownload, RefusedCommandsAreReportedNotSuccess) {
  {
    SCOPED_TRACE("TIMECTRL refused");
    Site site;
    site.folder().LinkZip();
    site.Profile("Empfang", 5, "'2020-12-07'", "'2020-12-09'");
    site.Connect({"--has-module", "welcome.exc", "--reply", "TIMECTRL=554"});
    EXPECT_EQ(site.Download("5", "Empfang", "welcome.exc"), 554);
    EXPECT_FALSE(site.ctx.endedEarly);
    EXPECT_EQ(site.Commands().size(), 7u);
    EXPECT_FALSE(test::FileExists(site.module("Empfang.prf")));
    EXPECT_EQ(site.Value("SELECT TrmDst FROM KVR1140TRM"), "554");
  }
  {
    SCOPED_TRACE("DOWNLOADPRF refused");
    Site site;
    site.folder().LinkZip();
    site.Profile("Empfang", 5, "'2020-12-07'", "'2020-12-09'");
    site.Connect({"--has-module", "welcome.exc", "--reply", "DOWNLOADPRF BEGIN=550"});
    // The profile run's result does not stop the operation; the time-control run continues the
    // list where the refused run stopped (at the END entry), so the terminal never gets the time
    // control and the run does not end in success.
    EXPECT_NE(site.Download("5", "Empfang", "welcome.exc"), 0);
    EXPECT_EQ(site.Commands(), Join(kLogin, {"QRYEXC TYP=5 welcome.exc",
                                             "DOWNLOADPRF BEGIN TYP=5 \"Empfang.prf\""}));
    EXPECT_NE(site.Log().find("   unerwartete Antwort v. Terminal : 550\r\n"), std::string::npos);
    EXPECT_FALSE(test::FileExists(site.module("Empfang.prf")));
  }
}

// A disk that fills while the ticker's settings are written: the run fails before anything is
// sent, and the module folder's settings file stays whole (a file size limit stands in for the
// full disk).
TEST(PresentationDownload, FullDiskLeavesTheSettingsFileWhole) {
  Site site;
  site.folder().LinkZip();
  site.Profile("Laufband", 7, "'2020-12-07'", "'2020-12-09'");
  site.Text("Laufband", 7, 1, "Hello", "center");
  std::string settings = "[Settings]\r\nSpeed=3\r\nTickerText=old\r\n\r\n[Big]\r\n";
  for (int i = 0; settings.size() < 2'000'000; ++i) settings += "Key" + std::to_string(i) + "=v\r\n";
  test::WriteFile(site.module("ticker.Tim"), settings);
  site.Connect({"--has-module", "ticker.exc"});

  struct rlimit before {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
  struct rlimit limited = before;
  limited.rlim_cur = 1'000'000;
  void (*previous)(int) = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
  const int result = site.Download("7", "Laufband", "ticker.exc");
  ::setrlimit(RLIMIT_FSIZE, &before);
  std::signal(SIGXFSZ, previous);

  EXPECT_EQ(result, kPackageFileUnwritable);
  EXPECT_TRUE(site.ctx.endedEarly);
  EXPECT_EQ(test::ReadFile(site.module("ticker.Tim")), settings);
  EXPECT_NE(site.Log().find("Profile konnte nicht erzeugt werden: -1\r\n"), std::string::npos);
  EXPECT_EQ(site.Commands(), Lines{});
}

}  // namespace
}  // namespace kestrov
