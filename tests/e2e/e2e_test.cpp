// Whole runs of the program: command line to exit code, against the terminal simulator over
// loopback and a SQLite installation database, checked on the wire, in the log and in the row.
#include <build_settings.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/crc16.h"
#include "base/file_digest.h"
#include "installation.h"

namespace kestrov::e2e {
namespace {

using ::testing::HasSubstr;

constexpr char kLogin[] = "USER Supervisor\r\nPASS h2k9w4p7x3mzqa\r\n";

class EndToEnd : public ::testing::Test {
 protected:
  InstallationFixture fx;
};

// --- Activity query ---------------------------------------------------------------------------

TEST_F(EndToEnd, ActivityQuerySendsLoginAndQuery) {
  // The simulator's default answer: two lines, one reply piece each.
  ASSERT_TRUE(fx.StartSimulator());
  test::ProgramResult run = fx.RunTyp("30");
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.resultCode, 0);
  EXPECT_EQ(fx.capture(), std::string(kLogin) + "QRYACTIVE\r\n");
  EXPECT_EQ(ConsoleText(run), "\"Typ=5\" Exc=\"ExtPres\"\r\nProf=\"Welcome\" Status=\"aktiv\"\r\n");
  std::vector<std::string> log = fx.RunLog();
  EXPECT_TRUE(Contains(log, "-->QryActive"));
  // The terminal's CR LF stays in the text; the log writes its LF as CR LF like every line end.
  const auto entry = std::find(log.begin(), log.end(), "     \"Typ=5\" Exc=\"ExtPres\"\r");
  ASSERT_NE(entry, log.end());
  ASSERT_NE(entry + 1, log.end());
  EXPECT_EQ(entry[1], "Prof=\"Welcome\" Status=\"aktiv\"\r");
  EXPECT_EQ(log.back(), "****** Programm Kestrov.exe beendet ******");
  for (const std::string& line : log) EXPECT_EQ(line.find("PASS"), std::string::npos) << line;

  auto row = fx.TerminalRow();
  EXPECT_EQ(Value(row[1]), "tester");
  EXPECT_EQ(Value(row[2]), "x");
  EXPECT_EQ(Value(row[3]), "30");
  EXPECT_EQ(Value(row[4]), "NULL");
  EXPECT_EQ(Value(row[5]), "0");
  EXPECT_EQ(Value(row[6]), "0");
  EXPECT_NE(Value(row[0]), "20000101000000");
  // Start mark (active 1) then end mark (active 0), no status write on success.
  EXPECT_EQ(fx.RowHistory(), (std::vector<RowWrite>{{"NULL", "0", "1"}, {"NULL", "0", "0"}}));
}

TEST_F(EndToEnd, ActivityQueryWithTypeFilter) {
  ASSERT_TRUE(fx.StartSimulator());
  test::ProgramResult run = fx.RunTyp("31");
  EXPECT_EQ(run.resultCode, 0);
  EXPECT_EQ(fx.capture(), std::string(kLogin) + "QRYACTIVE Typ=1\r\n");
  EXPECT_TRUE(Contains(fx.RunLog(), "-->QryActive"));
}

TEST_F(EndToEnd, ActivityInThreePiecesIsGathered) {
  ASSERT_TRUE(fx.StartSimulator({"--activity-pieces", "3", "--activity-text", "\"Typ=1\" abcdefghi",
                                 "--piece-delay-ms", "20"}));
  test::ProgramResult run = fx.RunTyp("30");
  EXPECT_EQ(run.resultCode, 0);
  // Each piece keeps its own line end; the gathering stops at the piece with "200 END".
  EXPECT_EQ(ConsoleText(run), "\"Typ=\r\n1\" abc\r\ndefghi\r\n");
}

TEST_F(EndToEnd, ActivityWithoutEndStopsAfterFivePieces) {
  ASSERT_TRUE(fx.StartSimulator({"--activity-pieces", "1", "--no-activity-end", "--activity-text",
                                 "\"Typ=1\" x", "--piece-delay-ms", "20"}));
  test::ProgramResult run = fx.RunTyp("30", "x", "x", true);
  EXPECT_EQ(run.resultCode, 0);
  EXPECT_THAT(ConsoleText(run), HasSubstr("TimeOut Terminal!!!\n"));
  std::string gathered;
  for (int i = 0; i < 6; ++i) gathered += "\"Typ=1\" x\r\n";
  EXPECT_THAT(ConsoleText(run), HasSubstr(gathered));
}

TEST_F(EndToEnd, LongActivityReplyIsReadInPieces) {
  // The first piece is 2500 bytes: read as 1999 and 501, then the piece with "200 END".
  ASSERT_TRUE(fx.StartSimulator({"--long-reply-on", "QRYACTIVE=2500", "--activity-pieces", "2",
                                 "--piece-delay-ms", "20", "--activity-text",
                                 "\"Typ=5\" Exc=\"ExtPres\" Prof=\"Welcome\" Status=\"aktiv\""}));
  test::ProgramResult run = fx.RunTyp("30");
  EXPECT_EQ(run.resultCode, 0);
  EXPECT_EQ(ConsoleText(run).size(), 999u);
  EXPECT_EQ(ConsoleText(run).rfind("\"Typ=5\" Exc=\"ExtPres\" Pro9012", 0), 0u);
  std::vector<std::string> log = fx.RunLog();
  auto reply = std::find_if(log.begin(), log.end(), [](const std::string& l) {
    return l.rfind("   Terminalantwort:120 ", 0) == 0;
  });
  ASSERT_NE(reply, log.end());
  EXPECT_EQ(reply->size(), std::string("   Terminalantwort:").size() + 190);
}

// --- Failures of the dialogue and the connection ------------------------------------------------

TEST_F(EndToEnd, NoArgumentsShowTheUsage) {
  test::ProgramResult run = fx.Run({});
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(run.resultCode, 1);
  EXPECT_EQ(ConsoleText(run),
            "fehlender Parameter\nAufrufsyntax :\nKestrov.exe <User> <Terminalname> <Typ> "
            "<Profil> <QuellDatei> <Schema> [DebugFlag]\n\n");
  EXPECT_EQ(fx.RunLog(), (std::vector<std::string>{"falsche Parameteranzahl --> Abbruch"}));
  EXPECT_EQ(Value(fx.TerminalRow()[0]), "20000101000000");
}

TEST_F(EndToEnd, RefusedPasswordEndsWithItsCode) {
  ASSERT_TRUE(fx.StartSimulator({"--reply", "PASS=530"}));
  test::ProgramResult run = fx.RunTyp("30");
  EXPECT_EQ(run.resultCode, 530);
  EXPECT_EQ(run.exitStatus, 530 & 0xFF);
  EXPECT_EQ(fx.capture(), kLogin);
  EXPECT_TRUE(Contains(fx.RunLog(), "   unerwartete Antwort v. Terminal : 530"));
  auto row = fx.TerminalRow();
  EXPECT_EQ(Value(row[4]), "530");
  EXPECT_EQ(Value(row[5]), "0");
  EXPECT_EQ(Value(row[6]), "0");
  EXPECT_EQ(fx.RowHistory(),
            (std::vector<RowWrite>{{"NULL", "0", "1"}, {"530", "0", "1"}, {"530", "0", "0"}}));
}

TEST_F(EndToEnd, EmptyReplyIsNoAnswer) {
  ASSERT_TRUE(fx.StartSimulator({"--empty-reply-on", "USER"}));
  test::ProgramResult run = fx.RunTyp("30");
  EXPECT_EQ(run.resultCode, 99);
  EXPECT_TRUE(Contains(fx.RunLog(), "   unerwartete Antwort v. Terminal : 99"));
  EXPECT_EQ(Value(fx.TerminalRow()[4]), "99");
}

TEST_F(EndToEnd, TerminalHangsUpDuringTheLogin) {
  ASSERT_TRUE(fx.StartSimulator({"--close-on", "PASS"}));
  test::ProgramResult run = fx.RunTyp("30");
  // The read fails on the closed connection (the handle still holds the connect's 10035); the
  // last reply the terminal did give, 331, then decides the exit code.
  EXPECT_EQ(run.resultCode, 331);
  std::vector<std::string> log = fx.RunLog();
  EXPECT_TRUE(Contains(log, "   Socket-Error Lesen : 10035"));
  EXPECT_EQ(log.back(), "****** Programm Kestrov.exe beendet ******");
  // The read failure is the terminal's status, as a refused login would be; then the end mark.
  EXPECT_EQ(fx.RowHistory(),
            (std::vector<RowWrite>{{"NULL", "0", "1"}, {"10035", "0", "1"}, {"10035", "0", "0"}}));
}

TEST_F(EndToEnd, TerminalHangsUpDuringTheTransfer) {
  std::string path = fx.dir() + "/App.bin";
  test::WriteFile(path, std::string(5000, 'z'));
  ASSERT_TRUE(fx.StartSimulator({"--close-on", "DOWNLOADPGM END"}));
  test::ProgramResult run = fx.RunTyp("1", "x", path);
  // The last reply was the BEGIN's 200, so the read failure's own code stands.
  EXPECT_EQ(run.resultCode, 10035);
  // The whole file went out, but the terminal never confirmed it: the row must not read as a
  // success (status 0, progress 100).
  auto row = fx.TerminalRow();
  EXPECT_EQ(Value(row[4]), "10035");
  EXPECT_EQ(Value(row[5]), "100");
  EXPECT_EQ(Value(row[6]), "0");
  EXPECT_FALSE(test::FileExists(fx.storeDir() + "/App.bin"));
}

TEST_F(EndToEnd, RefusedConnection) {
  // Nothing listens on the terminal's address.
  test::ProgramResult run = fx.RunTyp("30");
  EXPECT_EQ(run.resultCode, 10061);
  EXPECT_EQ(run.exitStatus, 10061 & 0xFF);
  std::vector<std::string> log = fx.RunLog();
  EXPECT_TRUE(Contains(log, "Socket-Error : 10061"));
  EXPECT_EQ(log.back(), "****** Programm Kestrov.exe beendet ******");
  EXPECT_EQ(fx.RowHistory(),
            (std::vector<RowWrite>{{"NULL", "0", "1"}, {"10061", "0", "1"}, {"10061", "0", "0"}}));
}

TEST_F(EndToEnd, UnknownTypConnectsAndEndsWithZero) {
  ASSERT_TRUE(fx.StartSimulator());
  test::ProgramResult run = fx.RunTyp("901");
  EXPECT_EQ(ConsoleText(run), "\nunbekanntes Kommando !!!\n");
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.resultCode, 0);
  EXPECT_EQ(Value(fx.TerminalRow()[6]), "0");
}

// --- Hostile input and concurrent runs -----------------------------------------------------------

// A line end in an argument that goes into a command would end that command line and make the
// terminal run a second, smuggled one: such a run ends before the login, nothing sent.
class SmuggledCommand : public EndToEnd,
                        public ::testing::WithParamInterface<std::pair<std::string, std::string>> {
};

TEST_P(SmuggledCommand, IsRejectedAndNothingReachesTheTerminal) {
  const auto& [typ, profile] = GetParam();
  test::WriteFile(fx.storeDir() + "/Welcome.PRF", "presentation");
  ASSERT_TRUE(fx.StartSimulator());
  test::ProgramResult run = fx.RunTyp(typ, profile);
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(run.resultCode, 1);
  EXPECT_EQ(ConsoleText(run), "Steuerzeichen in Parameter !!!\n");
  EXPECT_EQ(fx.RunLog(), (std::vector<std::string>{"Terminal: " + fx.terminal(),
                                                   "Steuerzeichen in Parameter --> Abbruch"}));
  fx.StopSimulator();
  EXPECT_EQ(fx.capture(), "");
  EXPECT_TRUE(test::FileExists(fx.storeDir() + "/Welcome.PRF"));
  EXPECT_EQ(fx.RowHistory(), std::vector<RowWrite>{});
  EXPECT_EQ(Value(fx.TerminalRow()[0]), "20000101000000");
}

INSTANTIATE_TEST_SUITE_P(
    LineEnds, SmuggledCommand,
    ::testing::Values(
        std::make_pair("40", "DATA:STRING\\x=1\r\nDELETEPRF 6d4 20 Type=2 \"Welcome.PRF\""),
        std::make_pair("40", "DATA:INT\\x=1\nDELETEPRF 6d4 20 Type=2 \"Welcome.PRF\""),
        std::make_pair("905", "x\r\nDELETEPRF 6d4 20 Type=2 \"Welcome.PRF\""),
        std::make_pair("905", "x\nDELETEPRF 6d4 20 Type=2 \"Welcome.PRF\"")));

// A terminal name cannot forge the closing line of a run: the log shows its line ends as '?'.
TEST_F(EndToEnd, TerminalNameCannotAddALogLine) {
  fx.Exec("DELETE FROM KVR110LIZ");  // the run ends at the tenant keys, after logging the name
  const std::string forged = "****** Programm Kestrov.exe beendet ******";
  test::ProgramResult run = fx.Run({"tester", "T\r\n" + forged, "30", "x", "x", "*NONE"});
  EXPECT_EQ(run.resultCode, 1);
  EXPECT_EQ(fx.RunLog(), (std::vector<std::string>{"Terminal: T??" + forged,
                                                   "Fehler Schreiben Kvr1140Trm : 1403",
                                                   "Firmenzugeh\xF6rigkeit des Terminals T??" +
                                                       forged + " kann nicht ermittelt werden!",
                                                   "Fehler Lesen Kvr1140Trm : 1403"}));
}

// Runs of many terminals share the log. Across a rotation nothing is lost and no line is torn
// or mixed with another run's: every run's lines are in the log or its backup.
TEST_F(EndToEnd, ParallelRunsAcrossALogRotation) {
  constexpr int kRuns = 24;
  // Each run writes about 140 bytes; the rotation falls in the middle of them.
  std::string filler;
  for (int i = 0; filler.size() < 10485760 - 1700; ++i)
    filler += "filler " + std::to_string(i) + "\r\n";
  filler.resize(10485760 - 1700);
  filler.replace(filler.size() - 2, 2, "\r\n");
  test::WriteFile(fx.inst().logPath, filler);

  // Nothing listens on the terminal's address: each run is refused and ends with its end line.
  std::vector<test::ProgramResult> results(kRuns);
  std::vector<std::thread> runs;
  for (int i = 0; i < kRuns; ++i) {
    runs.emplace_back([&, i] { results[i] = fx.RunTyp("30"); });
  }
  for (std::thread& t : runs) t.join();
  for (const test::ProgramResult& run : results) EXPECT_EQ(run.resultCode, 10061);

  const std::string& backupPath = fx.inst().backupPath;
  ASSERT_TRUE(test::FileExists(backupPath));
  std::string backup = test::ReadFile(backupPath);
  std::string log = test::ReadFile(fx.inst().logPath);
  ASSERT_FALSE(log.empty());
  ASSERT_EQ(backup.rfind(filler, 0), 0u) << "the log before the runs is lost";
  const std::string written = backup.substr(filler.size()) + log;
  std::map<std::string, int> lines;
  int waited = 0;
  size_t pos = 0;
  while (pos < written.size()) {
    size_t end = written.find("\r\n", pos);
    ASSERT_NE(end, std::string::npos) << "torn last line";
    std::string line = written.substr(pos, end - pos);
    pos = end + 2;
    if (line.rfind("****** Start Kestrov.exe: ", 0) == 0 && line.size() == 26 + 14 + 7 &&
        line.substr(40) == " ******") {
      line = "(start)";
    }
    // Two dozen runs writing one SQLite row may find the database busy; that is no log fault.
    if (line.rfind("Fehler Schreiben Kvr1140Trm : ", 0) == 0) continue;
    // The runs name one terminal, so they take turns: those that found it busy say so.
    if (line == "Terminal wird bereits bedient, warte...") {
      ++waited;
      continue;
    }
    lines[line] += 1;
  }
  EXPECT_EQ(lines,
            (std::map<std::string, int>{{"", 2 * kRuns},
                                        {"(start)", kRuns},
                                        {"Terminal: " + fx.terminal(), kRuns},
                                        {"Socket-Error : 10061", kRuns},
                                        {"****** Programm Kestrov.exe beendet ******", kRuns}}));
  EXPECT_LT(waited, kRuns);
}

// The same program against the PostgreSQL test server: one code path for every database.
TEST(EndToEndPostgreSql, ActivityQueryAndRefusedPassword) {
  InstallationFixture fx(kestrov::testing::DbKind::kPostgreSql);
  ASSERT_TRUE(fx.StartSimulator());
  test::ProgramResult run = fx.RunTyp("30");
  EXPECT_EQ(run.resultCode, 0) << run.out;
  EXPECT_EQ(fx.capture(), std::string(kLogin) + "QRYACTIVE\r\n");
  auto row = fx.TerminalRow();
  EXPECT_EQ(Value(row[1]), "tester");
  EXPECT_EQ(Value(row[3]), "30");
  EXPECT_EQ(Value(row[4]), "NULL");
  EXPECT_EQ(Value(row[6]), "0");
  fx.StopSimulator();

  ASSERT_TRUE(fx.StartSimulator({"--reply", "PASS=530"}));
  run = fx.RunTyp("31");
  EXPECT_EQ(run.resultCode, 530);
  row = fx.TerminalRow();
  EXPECT_EQ(Value(row[3]), "31");
  EXPECT_EQ(Value(row[4]), "530");
  EXPECT_EQ(Value(row[6]), "0");
}

// --- Database login and tenant keys ----------------------------------------------------------

TEST_F(EndToEnd, WrongConfigurationKeyFailsTheLogin) {
  fx.WriteConfig({{"LOGIN", fx.db().user},
                  {"PASS", fx.db().password},
                  {"DB_SYSTEM", "SQLite"},
                  {"NET8", fx.db().dsn}},
                 "WRONGKY");
  test::ProgramResult run = fx.RunTyp("30");
  ASSERT_LT(run.resultCode, 0);
  EXPECT_EQ(run.exitStatus, run.resultCode & 0xFF);
  // The alias deciphered with the wrong key names no data source: the line after the failure
  // says so.
  const std::string console = ConsoleText(run);
  const std::string failure =
      "Datenbankverbindung fehlgeschlagen, Fehler: " + std::to_string(run.resultCode) + "\n";
  EXPECT_EQ(console.substr(0, failure.size()), failure);
  EXPECT_EQ(console.find("ODBC-Datenquelle \"", failure.size()), failure.size()) << console;
  EXPECT_EQ(fx.RunLog().back(),
            "DbConnect-Fehler " + std::to_string(run.resultCode) + "   --> Abbruch");
  EXPECT_EQ(Value(fx.TerminalRow()[0]), "20000101000000");
}

TEST_F(EndToEnd, ConfigurationWithRightKeyLogsIn) {
  fx.WriteConfig({{"LOGIN", fx.db().user},
                  {"PASS", fx.db().password},
                  {"DB_SYSTEM", "SQLite"},
                  {"NET8", fx.db().dsn}},
                 settings::kConfigKey);
  ASSERT_TRUE(fx.StartSimulator());
  EXPECT_EQ(fx.RunTyp("30").resultCode, 0);
}

TEST_F(EndToEnd, MissingVersionRowEndsWithTheCommittedStartMarkClosed) {
  fx.Exec("DELETE FROM KVR110LIZ");
  ASSERT_TRUE(fx.StartSimulator());
  test::ProgramResult run = fx.RunTyp("30");
  EXPECT_EQ(run.resultCode, 1);
  std::vector<std::string> log = fx.RunLog();
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log[log.size() - 2], "Firmenzugeh\xF6rigkeit des Terminals " + fx.terminal() +
                                     " kann nicht ermittelt werden!");
  EXPECT_EQ(log.back(), "Fehler Lesen Kvr1140Trm : 1403");
  EXPECT_EQ(fx.capture(), "");
  // SQLite commits the start mark at once; the early end must not leave the terminal busy.
  EXPECT_EQ(fx.RowHistory(), (std::vector<RowWrite>{{"NULL", "0", "1"}, {"NULL", "0", "0"}}));
  EXPECT_EQ(Value(fx.TerminalRow()[6]), "0");
}

TEST_F(EndToEnd, UnknownTerminalRowIsLoggedAndTheRunGoesOn) {
  fx.Exec("DELETE FROM KVR1140TRM WHERE TrmNam = '" + fx.terminal() + "'");
  ASSERT_TRUE(fx.StartSimulator());
  test::ProgramResult run = fx.RunTyp("30");
  EXPECT_EQ(run.resultCode, 0);
  EXPECT_TRUE(Contains(fx.RunLog(), "Fehler Schreiben Kvr1140Trm : 1403"));
}

// --- Terminal operations ---------------------------------------------------------------------

TEST_F(EndToEnd, SetTimeSendsTheCheckedFrame) {
  ASSERT_TRUE(fx.StartSimulator());
  test::ProgramResult run = fx.RunTyp("20", "01012024120000");
  EXPECT_EQ(run.resultCode, 0);
  EXPECT_EQ(fx.capture(), std::string(kLogin) + "SETTIME 69dc 16 --01012024120000\r\n");
  EXPECT_TRUE(Contains(fx.RunLog(), "-->Uhrzeit setzen : 01012024120000"));
}

TEST_F(EndToEnd, SetTimeNowUsesTheTerminalsZone) {
  test::WriteFile(fx.inst().workDir + "/termTimeZone.txt", fx.terminal() + " = UTC+14\r\n");
  ASSERT_TRUE(fx.StartSimulator());
  std::time_t before = std::time(nullptr);
  test::ProgramResult run = fx.RunTyp("20", "*now");
  EXPECT_EQ(run.resultCode, 0);
  std::string capture = fx.capture();
  size_t at = capture.find("SETTIME ");
  ASSERT_NE(at, std::string::npos);
  std::string data = capture.substr(capture.find("--", at), 16);
  std::string crc = Crc16Text(data);
  EXPECT_EQ(capture.substr(at), "SETTIME " + crc + " 16 " + data + "\r\n");
  // The time sent is UTC plus 14 hours (the run's own zone is UTC), taken during the run.
  std::time_t after = std::time(nullptr);
  auto shifted = [](std::time_t t) {
    std::tm tm{};
    t += 14 * 3600;
    gmtime_r(&t, &tm);
    char text[16];
    std::strftime(text, sizeof text, "%d%m%Y%H%M%S", &tm);
    return std::string(text);
  };
  // "ddmmyyyyhhmiss" compares as a time only when read year first.
  auto sortable = [](const std::string& t) {
    return t.substr(4, 4) + t.substr(2, 2) + t.substr(0, 2) + t.substr(8);
  };
  std::string sent = data.substr(2);
  EXPECT_LE(sortable(shifted(before)), sortable(sent));
  EXPECT_LE(sortable(sent), sortable(shifted(after)));
  EXPECT_TRUE(Contains(fx.RunLog(), "-->Uhrzeit setzen : " + data.substr(2)));
}

TEST_F(EndToEnd, DeletePresentationFrame) {
  ASSERT_TRUE(fx.StartSimulator());
  test::ProgramResult run = fx.RunTyp("902", "Welcome");
  EXPECT_EQ(run.resultCode, 0);
  EXPECT_EQ(fx.capture(), std::string(kLogin) + "DELETEPRF c1e 20 Type=2 \"Welcome.PRF\"\r\n");
  std::vector<std::string> log = fx.RunLog();
  EXPECT_TRUE(Contains(log, "-->Pr\xE4sentation l\xF6schen, Typ 2"));
  EXPECT_TRUE(Contains(log, "                         Profile : Welcome"));
  EXPECT_EQ(Value(fx.TerminalRow()[3]), "90");
}

TEST_F(EndToEnd, SystemDatabaseWriteKeepsTheEntryText) {
  ASSERT_TRUE(fx.StartSimulator());
  test::ProgramResult run = fx.RunTyp("40", "data:string\\Display\\Hell=80");
  EXPECT_EQ(run.resultCode, 0);
  std::string data = "STRING\\Display\\Hell=80";
  EXPECT_EQ(fx.capture(), std::string(kLogin) + "UPDSYSDB " + Crc16Text(data) + " " +
                              std::to_string(data.size()) + " " + data + "\r\n");
  EXPECT_TRUE(Contains(fx.RunLog(), "-->Registry schreiben: data:STRING\\Display\\Hell=80"));
}

TEST_F(EndToEnd, TerminalRejectsTheSystemDatabaseWrite) {
  ASSERT_TRUE(fx.StartSimulator({"--reply", "UPDSYSDB=554"}));
  test::ProgramResult run = fx.RunTyp("40", "DATA:INT\\x=1");
  EXPECT_EQ(run.resultCode, 554);
  EXPECT_EQ(Value(fx.TerminalRow()[4]), "554");
}

class ApplicationDownload : public EndToEnd, public ::testing::WithParamInterface<size_t> {};

TEST_P(ApplicationDownload, SendsAnnouncedFileWithChecksum) {
  size_t size = GetParam();
  std::string content;
  for (size_t i = 0; i < size; ++i) content += static_cast<char>((i * 7 + 3) & 0xFF);
  std::string path = fx.dir() + "/Files/App.bin";
  test::WriteFile(path, content);
  ASSERT_TRUE(fx.StartSimulator());

  // The caller names the file the Windows way; here "\" reads as "/".
  std::string windowsPath = path;
  std::replace(windowsPath.begin(), windowsPath.end(), '/', '\\');
  windowsPath[0] = '/';
  test::ProgramResult run = fx.RunTyp("1", "x", windowsPath);
  EXPECT_EQ(run.resultCode, 0) << run.out;
  std::string crc = Crc16Text(content);
  std::string digest = FileDigest(path);
  EXPECT_EQ(fx.capture(), std::string(kLogin) + "DOWNLOADPGM BEGIN \"App.bin\" " +
                              std::to_string(size) + " /C:" + digest + "\r\n<" +
                              std::to_string(size) + " raw bytes>\r\nDOWNLOADPGM END " + crc +
                              "\r\n");
  EXPECT_EQ(test::ReadFile(fx.storeDir() + "/App.bin"), content);
  std::vector<std::string> log = fx.RunLog();
  EXPECT_TRUE(Contains(log, "-->Download Applikation"));
  EXPECT_TRUE(Contains(log, "   Antwort v. Terminal : 250 Transfer complete"));

  // Start mark, the transfer's writes climbing in steps of 5 to 100, end mark.
  std::vector<RowWrite> history = fx.RowHistory();
  ASSERT_GE(history.size(), 3u);
  EXPECT_EQ(history.front(), (RowWrite{"NULL", "0", "1"}));
  EXPECT_EQ(history.back(), (RowWrite{"0", "100", "0"}));
  int previous = 0;
  for (size_t i = 1; i + 1 < history.size(); ++i) {
    EXPECT_EQ(history[i].status, "0");
    EXPECT_EQ(history[i].active, "1");
    int percent = std::stoi(history[i].progress);
    EXPECT_TRUE(percent == 100 || percent == previous + 5) << previous << " -> " << percent;
    previous = percent;
  }
  EXPECT_EQ(history[history.size() - 2].progress, "100");
  auto row = fx.TerminalRow();
  EXPECT_EQ(Value(row[5]), "100");
  EXPECT_EQ(Value(row[6]), "0");
  EXPECT_EQ(Value(row[2]), windowsPath);
}

INSTANTIATE_TEST_SUITE_P(Sizes, ApplicationDownload, ::testing::Values(1300, 1024, 0, 70000));

TEST_F(EndToEnd, ApplicationRejectedByTerminalChecksum) {
  std::string path = fx.dir() + "/App.bin";
  test::WriteFile(path, std::string(600, 'a'));
  ASSERT_TRUE(fx.StartSimulator({"--reply", "DOWNLOADPGM END=554"}));
  test::ProgramResult run = fx.RunTyp("1", "x", path);
  EXPECT_EQ(run.resultCode, 554);
  auto row = fx.TerminalRow();
  EXPECT_EQ(Value(row[4]), "554");
  EXPECT_EQ(Value(row[5]), "100");
}

// Runs share the digest of an application file that has not changed (the cache beside the log);
// a file rewritten in place with the same size and the same time stamp to the second is
// announced with its new digest, which the terminal checks against the bytes it receives.
TEST_F(EndToEnd, ApplicationDigestIsSharedUntilTheFileChanges) {
  namespace fs = std::filesystem;
  const std::string path = fx.dir() + "/Files/App.bin";
  test::WriteFile(path, std::string(5000, 'a'));
  const fs::file_time_type settled =
      fs::last_write_time(path) - std::chrono::hours(48) + std::chrono::nanoseconds(123456789);
  fs::last_write_time(path, settled);
  ASSERT_TRUE(fx.StartSimulator());
  for (int i = 0; i < 2; ++i) EXPECT_EQ(fx.RunTyp("1", "x", path).resultCode, 0);
  const fs::path cache = fs::path(fx.inst().logPath).parent_path() / "kestrov-cache";
  ASSERT_TRUE(fs::is_directory(cache));
  EXPECT_FALSE(fs::is_empty(cache));

  std::fstream(path, std::ios::binary | std::ios::in | std::ios::out) << std::string(5000, 'b');
  fs::last_write_time(
      path,
      fs::file_time_type(std::chrono::floor<std::chrono::seconds>(settled.time_since_epoch())));
  test::ProgramResult run = fx.RunTyp("1", "x", path);
  EXPECT_EQ(run.resultCode, 0) << run.out;
  const std::string announced = "/C:" + FileDigest(path) + "\r\n";
  EXPECT_THAT(fx.capture(), HasSubstr(announced));
}

TEST_F(EndToEnd, ReadTerminalTimeShowsTheClock) {
  ASSERT_TRUE(fx.StartSimulator({"--gettime-reply", "200 TIME ST=- 24122025173005"}));
  test::ProgramResult run = fx.RunTyp("21");
  EXPECT_EQ(run.resultCode, 0);
  EXPECT_EQ(ConsoleText(run), "DatumUhrzeit=24122025173005, Datumsformat=1, Funkuhrstatus=-\n");
  EXPECT_TRUE(Contains(fx.RunLog(), "-->Uhrzeit lesen"));
  // The time credential logs in; it is never logged by the program.
  std::string capture = fx.capture();
  EXPECT_EQ(capture.rfind("USER TIMESYN", 0), 0u);
  EXPECT_THAT(capture, HasSubstr("\r\nGETTIME\r\n"));
  for (const std::string& line : fx.RunLog()) {
    EXPECT_EQ(line.find("TIMESYN"), std::string::npos) << line;
  }
}

struct SyncCase {
  const char* name;
  std::vector<std::string> simulator;
  const char* maxMinutes;
  int result;
  const char* logLine;  // prefix of the expected log line
};

void PrintTo(const SyncCase& c, std::ostream* os) { *os << c.name; }

class HostSynchronisation : public EndToEnd, public ::testing::WithParamInterface<SyncCase> {};

TEST_P(HostSynchronisation, Outcome) {
  const SyncCase& c = GetParam();
  ASSERT_TRUE(fx.StartSimulator(c.simulator));
  test::ProgramResult run = fx.RunTyp("22", c.maxMinutes);
  EXPECT_EQ(run.resultCode, c.result);
  EXPECT_EQ(ConsoleText(run), "");
  std::vector<std::string> log = fx.RunLog();
  EXPECT_TRUE(std::any_of(log.begin(), log.end(), [&](const std::string& l) {
    return l.rfind(c.logLine, 0) == 0;
  })) << c.logLine;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HostSynchronisation,
    ::testing::Values(
        SyncCase{"NotSynchronised",
                 {"--radio-status", "x"},
                 "5",
                 0,
                 "   Funkuhr nicht synchronisiert !!"},
        SyncCase{"Malformed",
                 {"--gettime-reply", "200 TIME ST=- 00122025173005"},
                 "5",
                 98,
                 "   Formatfehler in Uhrzeit vom Terminal -> Hostsynchronisation abgebrochen!!"},
        SyncCase{"TooFarOff", {"--clock-offset", "7200"}, "90", 0, "   Zeitdifferenz zu gro\xDF ("},
        // Within the difference: the host clock would be set, but the run lacks the privilege.
        SyncCase{"NoPrivilege",
                 {"--clock-offset", "30"},
                 "5",
                 98,
                 "   Synchronisation Host fehlgeschlagen!!!"}),
    [](const ::testing::TestParamInfo<SyncCase>& info) { return info.param.name; });

}  // namespace
}  // namespace kestrov::e2e
