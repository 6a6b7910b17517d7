// What a person running the programs by hand meets: the version and help of each program, the
// console's progress bar and closing line on a terminal (and not a byte of them when the output
// is captured), the texts that say why a login failed, the checked time of Typ 20, and the log
// line for a time zone the program does not know.
#include <build_settings.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <string>
#include <vector>

#include "installation.h"
#include "version.h"

namespace kestrov::e2e {
namespace {

// The version line up to the build's description, which a program of another build directory
// (the Windows one) may have taken at another time.
std::string Version(const std::string& program) { return program + " " + kVersion + " ("; }

// --- Version and help ----------------------------------------------------------------------------

TEST(ProgramQuestions, VersionAndHelpAloneEndWithZeroAndLogNothing) {
  InstallationFixture fx;
  struct Case {
    std::string program;  // empty: the program under test
    std::string word;
    std::string begins;  // what standard output begins with
    std::string has;     // and holds somewhere
  };
  std::vector<Case> cases = {
      {"", "--version", Version("kestrov"), ""},
      {"", "-V", Version("kestrov"), ""},
      {"", "--help",
       "Aufrufsyntax :\nKestrov.exe <User> <Terminalname> <Typ> <Profil> "
       "<QuellDatei> <Schema> [DebugFlag]\n",
       "  902-907  Praesentation der Art 2-7 loeschen"},
      {"", "-h", "Aufrufsyntax :\n", "man kestrov"},
      {"kestrov-ini", "--version", Version("kestrov-ini"), ""},
      {"kestrov-ini", "-V", Version("kestrov-ini"), ""},
      {"kestrov-ini", "--help", "usage:\n", "man kestrov-ini"},
      {"kestrov-termsim", "--version", Version("kestrov-termsim"), ""},
      {"kestrov-termsim", "-V", Version("kestrov-termsim"), ""},
      {"kestrov-termsim", "--help", "usage: kestrov-termsim", "man kestrov-termsim"},
  };
  for (const Case& c : cases) {
    test::ProgramResult run = c.program.empty() ? fx.Run({c.word})
                                                : test::RunProgram(test::BuiltProgram(c.program),
                                                                   {c.word}, fx.inst().workDir);
    const std::string out = c.program.empty() ? ConsoleText(run) : run.out;
    EXPECT_EQ(run.exitStatus, 0) << c.program << " " << c.word;
    if (c.word == "--version" || c.word == "-V") {
      // One line: "<program> <version> (<git describe>)".
      EXPECT_EQ(out.find('\n'), out.size() - 1) << out;
      EXPECT_EQ(out.substr(out.size() - 2), ")\n") << out;
      if (c.program != "" || !WindowsProgram()) {
        EXPECT_EQ(out, c.begins + kGitDescribe + ")\n");
      }
    }
    EXPECT_EQ(out.substr(0, c.begins.size()), c.begins) << c.program << " " << c.word;
    EXPECT_NE(out.find(c.has), std::string::npos) << c.program << " " << c.word << ": " << out;
    EXPECT_EQ(run.err, "") << c.program << " " << c.word;
  }
  // Neither the log nor the result file was touched.
  EXPECT_FALSE(test::FileExists(fx.inst().logPath));
}

TEST(ProgramQuestions, AmongOtherArgumentsTheWordsAreARun) {
  InstallationFixture fx;
  // Two arguments: the usage error as ever.
  test::ProgramResult run = fx.Run({"--version", "x"});
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(ConsoleText(run),
            "fehlender Parameter\nAufrufsyntax :\nKestrov.exe <User> <Terminalname> <Typ> "
            "<Profil> <QuellDatei> <Schema> [DebugFlag]\n\n");
  EXPECT_EQ(fx.RunLog(), (std::vector<std::string>{"falsche Parameteranzahl --> Abbruch"}));
  // A user named --help is a user: the run goes on to the terminal.
  run = fx.Run({"--help", fx.terminal(), "30", "x", "x", "*NONE"});
  EXPECT_EQ(run.resultCode, 10061);
}

// --- Typ 20 checks its time ----------------------------------------------------------------------

class SetTimeRejected : public ::testing::TestWithParam<const char*> {};

TEST_P(SetTimeRejected, EndsWithOneAndSendsNothing) {
  InstallationFixture fx;
  ASSERT_TRUE(fx.StartSimulator());
  test::ProgramResult run = fx.RunTyp("20", GetParam());
  EXPECT_EQ(run.resultCode, 1);
  EXPECT_EQ(ConsoleText(run), "falsche Zeitangabe!!");
  EXPECT_EQ(fx.RunLog().back(), "falsches Zeitformat!! --> Abbruch");
  EXPECT_EQ(fx.capture(), "") << "nothing reached the terminal";
}

INSTANTIATE_TEST_SUITE_P(NoRealTime, SetTimeRejected,
                         ::testing::Values("now", "2412x", "32132026250000", "31022026120000",
                                           "01012026246000"));

// --- Why a login failed --------------------------------------------------------------------------

TEST(LoginReports, MissingConfigurationFileIsNamedFirst) {
  InstallationFixture fx;
  std::remove(fx.inst().configPath.c_str());
  test::ProgramResult run = fx.RunTyp("30");
  EXPECT_EQ(run.resultCode, -99999);
  const std::string path =
      WindowsProgram() ? "..\\..\\Files\\Quarvelon.Ini" : "../../Files/Quarvelon.Ini";
  EXPECT_EQ(ConsoleText(run), "Konfigurationsdatei " + path +
                                  " nicht gefunden!!\nDatenbankverbindung fehlgeschlagen, "
                                  "Fehler: -99999\n");
  std::vector<std::string> log = fx.RunLog();
  ASSERT_GE(log.size(), 3u);
  EXPECT_EQ(log[1], "Konfigurationsdatei " + path + " nicht gefunden!!");
  // The driver manager's words on the empty data source name, then the abort line as ever.
  EXPECT_EQ(log[log.size() - 2].rfind("   Datenbankmeldung: IM002 ", 0), 0u) << log[log.size() - 2];
  EXPECT_EQ(log.back(), "DbConnect-Fehler -99999   --> Abbruch");
}

TEST(LoginReports, DebugReportMasksThePassword) {
  InstallationFixture fx;
  fx.WriteConfig({{"LOGIN", "kvr"},
                  {"PASS", "geheim-4711"},
                  {"DB_SYSTEM", "SQLite"},
                  {"NET8", "kestrov_nosuch"}},
                 settings::kConfigKey);
  test::ProgramResult run = fx.RunTyp("30", "x", "x", true);
  EXPECT_LT(run.resultCode, 0);
  EXPECT_EQ(ConsoleText(run),
            "Datenbankverbindung fehlgeschlagen, Fehler: " + std::to_string(run.resultCode) +
                "\nDBSys   : SQLite\nUser    : kvr\nPasswort: ********\n"
                "Net8    : kestrov_nosuch\nSchema  : Kavrimon\n");
  EXPECT_EQ(run.out.find("geheim"), std::string::npos);
  EXPECT_EQ(fx.LogBytes().find("geheim"), std::string::npos);
}

// The driver's own words in the log: a refused PostgreSQL login, and a statement that fails
// (the terminal table is gone).
TEST(LoginReportsPostgreSql, DriverMessagesReachTheLog) {
  InstallationFixture fx(kestrov::testing::DbKind::kPostgreSql);
  fx.WriteConfig({{"LOGIN", fx.db().user},
                  {"PASS", fx.db().password + "-wrong"},
                  {"DB_SYSTEM", "PostgreSQL"},
                  {"NET8", fx.db().dsn}},
                 settings::kConfigKey);
  test::ProgramResult run = fx.RunTyp("30");
  EXPECT_EQ(run.resultCode, -101);
  std::vector<std::string> log = fx.RunLog();
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log.back(), "DbConnect-Fehler -101   --> Abbruch");
  const std::string& said = log[log.size() - 2];
  EXPECT_EQ(said.rfind("   Datenbankmeldung: 08001 ", 0), 0u) << said;
  EXPECT_NE(said.find("password authentication failed"), std::string::npos) << said;
  EXPECT_EQ(said.find("-wrong"), std::string::npos) << said;

  fx.WriteConfig({{"LOGIN", fx.db().user},
                  {"PASS", fx.db().password},
                  {"DB_SYSTEM", "PostgreSQL"},
                  {"NET8", fx.db().dsn}},
                 settings::kConfigKey);
  fx.Exec("DROP TABLE KVR1140TRM");
  run = fx.RunTyp("30");
  log = fx.RunLog();
  auto at = std::find(log.begin(), log.end(), "Fehler Schreiben Kvr1140Trm : -1");
  ASSERT_NE(at, log.end()) << ::testing::PrintToString(log);
  ASSERT_NE(at + 1, log.end());
  EXPECT_EQ((at + 1)->rfind("   Datenbankmeldung: 42P01 ", 0), 0u) << *(at + 1);
  EXPECT_NE((at + 1)->find("kvr1140trm"), std::string::npos) << *(at + 1);
}

// --- The time-zone table -------------------------------------------------------------------------

TEST(TimeZoneTable, UnknownZoneIsLoggedAndTheHostTimeSent) {
  InstallationFixture fx;
  test::WriteFile(fx.inst().workDir + "/termTimeZone.txt", fx.terminal() + " = Europe/Berlin\r\n");
  ASSERT_TRUE(fx.StartSimulator());
  test::ProgramResult run = fx.RunTyp("20", "*NOW");
  EXPECT_EQ(run.resultCode, 0);
  EXPECT_TRUE(Contains(fx.RunLog(),
                       "termTimeZone.txt: Zeitzone \"Europe/Berlin\" unbekannt, "
                       "Terminal " +
                           fx.terminal() + " erh\xE4lt die Ortszeit des Servers"));
  EXPECT_NE(fx.capture().find("SETTIME "), std::string::npos);
}

// --- The console on a terminal -------------------------------------------------------------------

struct TerminalRun {
  int exitStatus = -1;
  std::string terminal;  // what reached the pseudo-terminal (standard error)
  std::string out;       // standard output, redirected to a file
};

// Runs the program with standard error (and input) on a pseudo-terminal and standard output
// into a file, as `kestrov ... > file` typed at a terminal does.
TerminalRun RunOnTerminal(const InstallationFixture& fx, const std::vector<std::string>& args) {
  TerminalRun result;
  const std::string outPath = fx.dir() + "/terminal-run.out";
  std::vector<std::string> command = ProgramUnderTest();
  command.insert(command.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& word : command) argv.push_back(word.data());
  argv.push_back(nullptr);
  int master = -1;
  pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid < 0) {
    ADD_FAILURE() << "forkpty: " << errno;
    return result;
  }
  if (pid == 0) {
    setenv("TZ", "UTC", 1);
    if (chdir(fx.inst().workDir.c_str()) != 0) _exit(126);
    int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || dup2(out, STDOUT_FILENO) < 0) _exit(126);
    close(out);
    execv(argv[0], argv.data());
    _exit(127);
  }
  // The slave side closes when the program ends: reading then fails with EIO.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  char buffer[4096];
  for (;;) {
    ssize_t got = read(master, buffer, sizeof buffer);
    if (got > 0) {
      result.terminal.append(buffer, static_cast<size_t>(got));
    } else if (got < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      break;
    }
  }
  close(master);
  int status = 0;
  waitpid(pid, &status, 0);
  result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.out = test::ReadFile(outPath);
  return result;
}

class ConsoleOnTerminal : public ::testing::Test {
 protected:
  void SetUp() override {
    if (WindowsProgram()) GTEST_SKIP() << "a Windows program under Wine has no POSIX terminal";
  }
  InstallationFixture fx;
};

TEST_F(ConsoleOnTerminal, TransferShowsProgressAndTheRunItsResult) {
  std::string content(300000, 'k');
  const std::string path = fx.dir() + "/Files/App.bin";
  test::WriteFile(path, content);
  ASSERT_TRUE(fx.StartSimulator());
  const std::vector<std::string> args = {"tester", fx.terminal(), "1", "x", path, "*NONE"};
  TerminalRun shown = RunOnTerminal(fx, args);
  EXPECT_EQ(shown.exitStatus, 0) << shown.terminal;
  EXPECT_EQ(shown.out, "") << "standard output is what it always was";
  // The bar is redrawn in place and ends full; the closing line names the result.
  EXPECT_EQ(shown.terminal.rfind("\r  0% [", 0), 0u) << shown.terminal;
  EXPECT_NE(shown.terminal.find("\r100% [####################]  293,0 KiB von 293,0 KiB"),
            std::string::npos)
      << shown.terminal;
  const std::string closing = "Ergebnis 0: erfolgreich (" + fx.terminal() + ")\r\n";
  ASSERT_GE(shown.terminal.size(), closing.size());
  EXPECT_EQ(shown.terminal.substr(shown.terminal.size() - closing.size()), closing);
  EXPECT_NE(shown.terminal.find("    \r\n" + closing), std::string::npos)
      << "the closing line starts a line of its own";

  // Captured, the same run writes nothing at all, as before.
  test::ProgramResult captured = fx.Run(args);
  EXPECT_EQ(captured.resultCode, 0);
  EXPECT_EQ(captured.out, "");
  EXPECT_EQ(captured.err, "");
}

TEST_F(ConsoleOnTerminal, FailedRunNamesItsResult) {
  // Nothing listens on the terminal's address.
  const std::vector<std::string> args = {"tester", fx.terminal(), "30", "x", "x", "*NONE"};
  TerminalRun shown = RunOnTerminal(fx, args);
  EXPECT_EQ(shown.exitStatus, 10061 & 0xFF);
  EXPECT_EQ(shown.terminal, "Ergebnis 10061: Verbindung abgelehnt (" + fx.terminal() + ")\r\n");
  EXPECT_EQ(shown.out, "");
  test::ProgramResult captured = fx.Run(args);
  EXPECT_EQ(captured.resultCode, 10061);
  EXPECT_EQ(captured.out, "");
  EXPECT_EQ(captured.err, "");

  // A rejected argument: its text on standard output as ever, the closing line on the terminal.
  shown = RunOnTerminal(fx, {"tester", fx.terminal(), "20", "now", "x", "*NONE"});
  EXPECT_EQ(shown.exitStatus, 1);
  EXPECT_EQ(shown.out, "falsche Zeitangabe!!");
  EXPECT_EQ(shown.terminal,
            "Ergebnis 1: Aufruf abgewiesen (Parameter) oder Mandant nicht lesbar (" +
                fx.terminal() + ")\r\n");
}

// A terminal the table has no row for is served and the run keeps its result, but nothing of it
// is recorded: the closing line says so, the captured output stays as it was.
TEST_F(ConsoleOnTerminal, RunWithoutARowSaysItIsNotRecorded) {
  fx.Exec("DELETE FROM KVR1140TRM WHERE TrmNam = '" + fx.terminal() + "'");
  ASSERT_TRUE(fx.StartSimulator());
  const std::vector<std::string> args = {"tester", fx.terminal(), "21", "x", "x", "*NONE"};
  TerminalRun shown = RunOnTerminal(fx, args);
  EXPECT_EQ(shown.exitStatus, 0) << shown.terminal;
  EXPECT_EQ(shown.terminal, "Ergebnis 0: erfolgreich (" + fx.terminal() +
                                ") - Lauf nicht in der Terminaltabelle erfasst (keine Zeile in "
                                "KVR1140TRM)\r\n");
  test::ProgramResult captured =
      fx.Run(args, false, {}, {{"KESTROV_ROW_FILE", fx.dir() + "/row.txt"}});
  EXPECT_EQ(captured.resultCode, 0);
  EXPECT_EQ(captured.err, "");
  EXPECT_EQ(test::ReadFile(fx.dir() + "/row.txt"), "1403\n");
  EXPECT_TRUE(Contains(fx.RunLog(), "Fehler Schreiben Kvr1140Trm : 1403"));

  // With its row, the run is recorded and says nothing more.
  fx.Exec("INSERT INTO KVR1140TRM (TrmNam, TrmDtd, TrmDac) VALUES ('" + fx.terminal() +
          "', '20000101000000', 0)");
  shown = RunOnTerminal(fx, args);
  EXPECT_EQ(shown.terminal, "Ergebnis 0: erfolgreich (" + fx.terminal() + ")\r\n");
  fx.Run(args, false, {}, {{"KESTROV_ROW_FILE", fx.dir() + "/row.txt"}});
  EXPECT_EQ(test::ReadFile(fx.dir() + "/row.txt"), "0\n");
}

}  // namespace
}  // namespace kestrov::e2e
