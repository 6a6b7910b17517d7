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
#include <map>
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
      // The usage under the program's own name on each system, every Typ, the result codes.
      {"", "--help",
       "Aufrufsyntax :\n" + std::string(WindowsProgram() ? "Kestrov.exe" : "kestrov") +
           " <User> <Terminalname> <Typ> <Profil> <QuellDatei> <Schema> [DebugFlag]\n",
       "  902-907  Praesentation der Art 2-7 loeschen"},
      {"", "--help", "Aufrufsyntax :\n", "\n  90       Praesentation ohne Art loeschen (Name / -)\n"},
      {"", "--help", "Aufrufsyntax :\n", "\n  100-999      unerwartete Antwort des Terminals"},
      {"", "--help", "Aufrufsyntax :\n", "Vollstaendige Tabelle: man kestrov (EXIT STATUS)"},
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
  // Two arguments: the usage error.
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
  const std::string console = ConsoleText(run);
  EXPECT_EQ(console.substr(0, console.find("ODBC-Datenquelle")),
            "Konfigurationsdatei " + path +
                " nicht gefunden!!\nDatenbankverbindung fehlgeschlagen, Fehler: -99999\n");
  std::vector<std::string> log = fx.RunLog();
  ASSERT_GE(log.size(), 3u);
  EXPECT_EQ(log[1], "Konfigurationsdatei " + path + " nicht gefunden!!");
  // The driver manager's words on the empty data source name, then the abort line, last.
  EXPECT_EQ(log[log.size() - 2].rfind("   Datenbankmeldung: IM002 ", 0), 0u) << log[log.size() - 2];
  EXPECT_EQ(log.back(), "DbConnect-Fehler -99999   --> Abbruch");
}

// A data source the driver manager does not know: the run names the variables and files it
// read, on the console after the failure line and in the log before the driver's words.
TEST(LoginReports, NoDataSourceNamesWhereTheDriverManagerLooked) {
  InstallationFixture fx;
  fx.WriteConfig({{"LOGIN", "kvr"},
                  {"PASS", "geheim-4711"},
                  {"DB_SYSTEM", "SQLite"},
                  {"NET8", "kestrov_nosuch"}},
                 settings::kConfigKey);
  std::map<std::string, std::string> set(fx.db().env.begin(), fx.db().env.end());
  const std::string folder = set["ODBCSYSINI"];
  struct Case {
    std::string name;
    std::vector<std::string> launcher;
    std::string places;  // what the line says was read
  };
  std::vector<Case> cases;
  if (WindowsProgram()) {
    cases.push_back({"the registry", {},
                     "ODBC-Datenquellen der Registrierung (HKEY_CURRENT_USER und "
                     "HKEY_LOCAL_MACHINE, Schluessel SOFTWARE\\ODBC\\ODBC.INI)"});
  } else {
    cases.push_back({"both variables set", {},
                     "ODBCSYSINI=" + folder + " (" + folder + "/odbc.ini, " + folder +
                         "/odbcinst.ini), ODBCINI=" + set["ODBCINI"]});
    cases.push_back({"neither set", {"/usr/bin/env", "-u", "ODBCSYSINI", "-u", "ODBCINI", "HOME=/home/op"},
                     "ODBCSYSINI nicht gesetzt (/etc/odbc.ini, /etc/odbcinst.ini), ODBCINI nicht "
                     "gesetzt (/home/op/.odbc.ini)"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fx.SetLauncher(c.launcher);
    test::ProgramResult run = fx.RunTyp("30");
    EXPECT_EQ(run.resultCode, -99999);
    const std::string line =
        "ODBC-Datenquelle \"kestrov_nosuch\" nicht gefunden, gelesen: " + c.places;
    EXPECT_EQ(ConsoleText(run),
              "Datenbankverbindung fehlgeschlagen, Fehler: -99999\n" + line + "\n");
    std::vector<std::string> log = fx.RunLog();
    ASSERT_GE(log.size(), 3u);
    EXPECT_EQ(log[log.size() - 3], line);
    EXPECT_EQ(log[log.size() - 2].rfind("   Datenbankmeldung: IM002 ", 0), 0u);
    EXPECT_EQ(log.back(), "DbConnect-Fehler -99999   --> Abbruch");
    EXPECT_EQ(fx.LogBytes().find("geheim"), std::string::npos);
  }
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
  const std::string console = ConsoleText(run);
  EXPECT_EQ(console.substr(0, console.find("ODBC-Datenquelle")),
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
  // The data source exists: nothing about where data sources are looked for.
  EXPECT_EQ(ConsoleText(run), "Datenbankverbindung fehlgeschlagen, Fehler: -101\n");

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

enum class Output { kToFile, kOnTerminal };

// Runs the program with standard error (and input) on a pseudo-terminal and standard output
// into a file, as `kestrov ... > file` typed at a terminal does; with Output::kOnTerminal
// standard output stays on the terminal too, as a plain `kestrov ...` has it.
TerminalRun RunOnTerminal(const InstallationFixture& fx, const std::vector<std::string>& args,
                          Output output = Output::kToFile) {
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
    if (output == Output::kToFile) {
      int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (out < 0 || dup2(out, STDOUT_FILENO) < 0) _exit(126);
      close(out);
    }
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
  if (output == Output::kToFile) result.out = test::ReadFile(outPath);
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
  EXPECT_EQ(shown.out, "") << "nothing of the bar or the closing line on standard output";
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

  // Captured, the same run writes nothing at all.
  test::ProgramResult captured = fx.Run(args);
  EXPECT_EQ(captured.resultCode, 0);
  EXPECT_EQ(captured.out, "");
  EXPECT_EQ(captured.err, "");
}

TEST_F(ConsoleOnTerminal, FailedRunNamesItsResult) {
  // Nothing listens on the terminal's address: the line names where the connection went.
  const std::vector<std::string> args = {"tester", fx.terminal(), "30", "x", "x", "*NONE"};
  TerminalRun shown = RunOnTerminal(fx, args);
  EXPECT_EQ(shown.exitStatus, 10061 & 0xFF);
  EXPECT_EQ(shown.terminal, "Ergebnis 10061: Verbindung abgelehnt (" + fx.terminal() +
                                ", Adresse " + fx.terminal() + " Port 5010)\r\n");
  EXPECT_EQ(shown.out, "");
  test::ProgramResult captured = fx.Run(args);
  EXPECT_EQ(captured.resultCode, 10061);
  EXPECT_EQ(captured.out, "");
  EXPECT_EQ(captured.err, "");

  // A rejected argument: its text on standard output, the closing line on the terminal.
  shown = RunOnTerminal(fx, {"tester", fx.terminal(), "20", "now", "x", "*NONE"});
  EXPECT_EQ(shown.exitStatus, 1);
  EXPECT_EQ(shown.out, "falsche Zeitangabe!!");
  EXPECT_EQ(shown.terminal, "Ergebnis 1: Aufruf abgewiesen (Parameter) (" + fx.terminal() + ")\r\n");
}

// Each run both on a terminal (standard output there too, as a person types the command) and
// captured: the terminal shows the program's texts, each closing line on a line of its own, and
// the captured bytes are exactly the program's texts.
TEST_F(ConsoleOnTerminal, ClosingLineSaysWhatToCheck) {
  const std::string missing = fx.dir() + "/Files/missing.app";
  struct Case {
    std::string name;
    std::vector<std::string> simulator;  // empty: no simulator listens
    std::string sql;                     // run on the database first (the cases run in order)
    std::vector<std::string> args;
    int resultCode;
    std::string capturedOut;  // standard output when captured
    std::string lastLines;    // how the terminal's output ends
  };
  const std::vector<Case> cases = {
      {"missing source file",
       {},
       "",
       {"tester", fx.terminal(), "1", "x", missing, "*NONE"},
       1,
       "Quelldatei " + missing + " nicht gefunden!!",
       "Quelldatei " + missing + " nicht gefunden!!\r\nErgebnis 1: Aufruf abgewiesen (Parameter) (" +
           fx.terminal() + ")\r\n"},
      {"login refused after PASS",
       {"--reply", "PASS=530"},
       "",
       {"tester", fx.terminal(), "30", "x", "x", "*NONE"},
       530,
       "",
       "Ergebnis 530: Anmeldung vom Terminal abgewiesen (" + fx.terminal() +
           ", Antwort auf PASS)\r\n"},
      {"login refused after USER",
       {"--reply", "USER=421"},
       "",
       {"tester", fx.terminal(), "21", "x", "x", "*NONE"},
       421,
       "",
       "Ergebnis 421: Anmeldung vom Terminal abgewiesen (" + fx.terminal() +
           ", Antwort auf USER)\r\n"},
      {"a reply after the login stays an unexpected reply",
       {"--reply", "QRYACTIVE=530"},
       "",
       {"tester", fx.terminal(), "30", "x", "x", "*NONE"},
       530,
       "",
       "Ergebnis 530: unerwartete Antwort des Terminals (" + fx.terminal() + ")\r\n"},
      {"connection refused",
       {},
       "",
       {"tester", fx.terminal(), "30", "x", "x", "*NONE"},
       10061,
       "",
       "Ergebnis 10061: Verbindung abgelehnt (" + fx.terminal() + ", Adresse " + fx.terminal() +
           " Port 5010)\r\n"},
      {"tenant keys unreadable (no installation version)",
       {},
       "DELETE FROM KVR110LIZ",
       {"tester", fx.terminal(), "30", "x", "x", "*NONE"},
       1,
       "",
       "Ergebnis 1: Mandant des Terminals nicht lesbar (" + fx.terminal() + ")\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.sql.empty()) fx.Exec(c.sql);
    if (!c.simulator.empty()) {
      ASSERT_TRUE(fx.StartSimulator(c.simulator));
    }
    TerminalRun shown = RunOnTerminal(fx, c.args, Output::kOnTerminal);
    EXPECT_EQ(shown.exitStatus, c.resultCode & 0xFF) << shown.terminal;
    ASSERT_GE(shown.terminal.size(), c.lastLines.size()) << shown.terminal;
    EXPECT_EQ(shown.terminal.substr(shown.terminal.size() - c.lastLines.size()), c.lastLines)
        << shown.terminal;
    // Every line the terminal shows starts at its left edge: none begins after another's text.
    const std::string beforeLast = shown.terminal.substr(0, shown.terminal.size() - c.lastLines.size());
    EXPECT_TRUE(beforeLast.empty() || beforeLast.substr(beforeLast.size() - 2) == "\r\n")
        << shown.terminal;

    test::ProgramResult captured = fx.Run(c.args);
    EXPECT_EQ(captured.resultCode, c.resultCode);
    EXPECT_EQ(ConsoleText(captured), c.capturedOut);
    EXPECT_EQ(captured.err.find("Ergebnis"), std::string::npos) << captured.err;
    if (!c.simulator.empty()) fx.StopSimulator();
  }
}

}  // namespace
}  // namespace kestrov::e2e
