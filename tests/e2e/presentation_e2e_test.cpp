// Presentation downloads as whole runs of the program: command line to exit code, against the
// terminal simulator and the installation database, with the archiver the installation links.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "installation.h"

namespace kestrov::e2e {
namespace {

// The commands of the capture, each cut after its first two words; file bytes as "<raw>", the
// time control as its word (the simulator checked it and keeps its data).
std::vector<std::string> CommandWords(const std::string& capture) {
  // Each CR LF line of the capture becomes one entry, cut before its second space: "QRYEXC TYP=5
  // NAME=a" gives "QRYEXC TYP=5", a line with one space or none stays whole, a line starting with
  // '<' gives "<raw>", and a line starting with "TIMECTRL " keeps only its first word. Only the
  // '<' case can make the cut 0, because every other cut is at least one past the first space.
  std::vector<std::string> words;
  for (const std::string& line : test::CrLfLines(capture)) {
    size_t second = line.find(' ');
    size_t cut = second == std::string::npos ? second : line.find(' ', second + 1);
    if (line.rfind("<", 0) == 0) cut = 0;
    if (line.rfind("TIMECTRL ", 0) == 0) cut = second;
    words.push_back(cut == 0 ? "<raw>" : line.substr(0, cut));
  }
  return words;
}

// A presentation in the installation's module folder and its download-list rows.
void AddWelcomeBoard(InstallationFixture& fx, int typ, const std::string& profile,
                     const std::string& folder, const std::string& module) {
  // create_directories also succeeds when the folder exists, so several entries may share one
  // folder.
  std::filesystem::create_directories(fx.inst().root + "/zusatzmodule/" + folder);
  test::WriteFile(fx.inst().root + "/zusatzmodule/" + folder + "/" + module, "module bytes");
  // The window runs from 2020-12-07 to 2020-12-09 with times 08:00 to 17:00; the time-control
  // lines expected later carry these dates as Start="07122020" Ende="09122020".
  fx.Exec("INSERT INTO G2006DatDnlLst (DdlNam, DdlTyp, DdlTrm, DdlDtv, DdlDtb, DdlUzv, DdlUzb, "
          "DdlZag) VALUES ('" + profile + "', " + std::to_string(typ) + ", '" + fx.terminal() +
          "', '2020-12-07', '2020-12-09', '2020-01-01 08:00:00', '2020-01-01 17:00:00', 1)");
}

// One text line of a profile: TxtLfd orders the lines (the ticker test expects texts 1 and 2 in
// that order), and every line is centred.
void AddText(InstallationFixture& fx, int typ, const std::string& profile, int number,
             const std::string& text) {
  fx.Exec("INSERT INTO G2006TxtDnlLst (TxtNam, TxtTyp, TxtLfd, TxtTxt, TxtAus) VALUES ('" +
          profile + "', " + std::to_string(typ) + ", " + std::to_string(number) + ", '" + text +
          "', 'center')");
}

// The simulator starts without the module, so the expected commands include the module download
// before the profile package.
TEST(EndToEndPresentation, WelcomeBoardArrivesWithModulePackageAndTimeControl) {
  InstallationFixture fx;
  AddWelcomeBoard(fx, 5, "Empfang", "welcomeboard", "welcome.exc");
  AddText(fx, 5, "Empfang", 1, "Guten Tag");
  ASSERT_TRUE(fx.StartSimulator());
  // The source is given with backslashes here and with slashes in the other tests; both lead to
  // the same module file.
  test::ProgramResult run =
      fx.RunTyp("5", "Empfang", "..\\..\\zusatzmodule\\welcomeboard\\welcome.exc");
  EXPECT_EQ(run.resultCode, 0) << run.out;
  // The sequence is: log in, ask for the Typ 5 module, send the module, send the profile package,
  // then send the time control.
  EXPECT_EQ(CommandWords(fx.capture()),
            (std::vector<std::string>{"USER Supervisor", "PASS h2k9w4p7x3mzqa", "QRYEXC TYP=5",
                                      "DOWNLOADEXC BEGIN", "<raw>", "DOWNLOADEXC END",
                                      "DOWNLOADPRF BEGIN", "<raw>", "DOWNLOADPRF END",
                                      "TIMECTRL"}))
      << fx.capture();
  // The simulator keeps each received package under the profile's name with ".prf" in its store
  // folder.
  const std::string package = fx.storeDir() + "/Empfang.prf";
  EXPECT_EQ(test::ZipMember(package, "welcome.txt"),
            "&Text01=<p align='center'><FONT COLOR='#000099' SIZE='64' FACE='ARIAL'>Guten Tag"
            "</FONT></p>");
  EXPECT_EQ(test::ZipMember(package, "ExtPres.tim"), "[ExtPres]\nPrgName=welcome.exe\nTimeOut=3\n");
  // The simulator writes the time control it received to this file, one line per TIMECTRL.
  EXPECT_EQ(test::ReadFile(fx.storeDir() + "/.termsim/timectrl.txt"),
            "Typ=5 Exc=\"welcome\" Prof=\"Empfang\" Start=\"07122020\" Ende=\"09122020\" "
            "VonBis=108001700208001700308001700\n");
  // The package is built somewhere other than the module's folder, or is removed from it
  // afterwards.
  EXPECT_FALSE(test::FileExists(fx.inst().root + "/zusatzmodule/welcomeboard/Empfang.prf"));
  // The indices follow TerminalRow's column order: 3 is TrmDtp (the Typ), 4 TrmDst (status), 5
  // TrmDpg (progress) and 6 TrmDac (the active flag).
  auto row = fx.TerminalRow();
  EXPECT_EQ(Value(row[3]), "5");
  EXPECT_EQ(Value(row[6]), "0");
  EXPECT_EQ(fx.RunLog().back(), "****** Programm Kestrov.exe beendet ******");
}

// The list has rows only for "Empfang", so the profile "Anders" is not found.
TEST(EndToEndPresentation, MissingProfileEndsWith1403AndTheTerminalNotBusy) {
  InstallationFixture fx;
  AddWelcomeBoard(fx, 5, "Empfang", "welcomeboard", "welcome.exc");
  ASSERT_TRUE(fx.StartSimulator());
  test::ProgramResult run =
      fx.RunTyp("5", "Anders", "../../zusatzmodule/welcomeboard/welcome.exc");
  EXPECT_EQ(run.resultCode, 1403);
  // The exit status holds only the low byte of the result code: 1403 & 0xFF is 123.
  EXPECT_EQ(run.exitStatus, 1403 & 0xFF);
  EXPECT_EQ(ConsoleText(run), "Profil in Datenbank nicht gefunden \n");
  std::vector<std::string> log = fx.RunLog();
  EXPECT_TRUE(Contains(log, "Profil in Datenbank nicht gefunden --> Abbruch"));
  // An aborted run never writes the normal end line.
  EXPECT_FALSE(Contains(log, "****** Programm Kestrov.exe beendet ******"));
  // The start mark was committed at once (SQLite): the row shows how the run ended.
  EXPECT_EQ(Value(fx.TerminalRow()[4]), "1403");
  EXPECT_EQ(Value(fx.TerminalRow()[6]), "0");
  // The profile is checked before any connection is made, so nothing reaches the simulator.
  EXPECT_EQ(fx.capture(), "");
}

TEST(EndToEndPresentation, MissingArchiverEndsWithMinusOne) {
  InstallationFixture fx;
  AddWelcomeBoard(fx, 6, "News", "newsboard", "news.exc");
  // With the archiver gone, the package cannot be built; the run then ends with -1 and no longer
  // reports a terminal error.
  std::filesystem::remove(fx.archiverPath());
  ASSERT_TRUE(fx.StartSimulator());
  test::ProgramResult run = fx.RunTyp("6", "News", "../../zusatzmodule/newsboard/news.exc");
  EXPECT_EQ(run.resultCode, -1);
  EXPECT_EQ(ConsoleText(run), "Programm konnte nicht ausgefuehrt werden \nProgramm beendet \n");
  EXPECT_TRUE(Contains(fx.RunLog(), "Profile konnte nicht erzeugt werden: -1"));
  EXPECT_EQ(Value(fx.TerminalRow()[4]), "-1");
  EXPECT_EQ(Value(fx.TerminalRow()[6]), "0");
}

// Once against the PostgreSQL test server: a ticker whose module the terminal already has.
TEST(EndToEndPresentationPostgreSql, TickerWithItsSettingsPackage) {
  // This test needs the PostgreSQL test server of the ctest fixture.
  InstallationFixture fx(kestrov::testing::DbKind::kPostgreSql);
  AddWelcomeBoard(fx, 7, "Laufband", "ticker", "news1.exc");
  AddText(fx, 7, "Laufband", 1, "Hello");
  AddText(fx, 7, "Laufband", 2, "World");
  // The simulator reports news1.exc as already present.
  ASSERT_TRUE(fx.StartSimulator({"--has-module", "news1.exc"}));
  test::ProgramResult run = fx.RunTyp("7", "Laufband", "../../zusatzmodule/ticker/news1.exc");
  EXPECT_EQ(run.resultCode, 0) << run.out;
  // The ticker settings use CR LF line ends, and the texts appear one after another, each in
  // double quotes.
  EXPECT_EQ(test::ZipMember(fx.storeDir() + "/Laufband.prf", "news1.tim"),
            "\r\n[Settings]\r\nTickerText=\"Hello\"\"World\"\r\n");
  EXPECT_EQ(test::ReadFile(fx.storeDir() + "/.termsim/timectrl.txt"),
            "Typ=7 Exc=\"news1\" Prof=\"Laufband\" Start=\"07122020\" Ende=\"09122020\" "
            "VonBis=108001700208001700308001700\n");
  auto row = fx.TerminalRow();
  EXPECT_EQ(Value(row[4]), "0");
  // A successful run leaves the progress at 100.
  EXPECT_EQ(Value(row[5]), "100");
  EXPECT_EQ(Value(row[6]), "0");
}

// --- All customer designs (Typ 50) ------------------------------------------------------------

const char* FolderOfTyp(int typ) {
  switch (typ) {
    case 2: return "kundendesign";
    case 3: return "internepraesentationen";
    case 4: return "externepraesentationen";
    case 5: return "welcomeboard";
    case 6: return "newsboard";
    default: return "ticker";
  }
}

// A configured entry: its download-list row (open-ended from 2020 unless told), the terminal-file
// row that names its module, and the module file in the folder of its kind.
void AddEntry(InstallationFixture& fx, int typ, const std::string& profile, const std::string& module,
              const std::string& from = "'2020-01-01'", const std::string& to = "NULL",
              const std::string& terminal = "", const std::string& tenant = "NULL") {
  const std::string folder = fx.inst().root + "/zusatzmodule/" + FolderOfTyp(typ);
  std::filesystem::create_directories(folder);
  // Only Typ 2 modules end in ".bmp"; the log lines expected later name them this way, for example
  // "Logo.bmp".
  test::WriteFile(folder + "/" + module + (typ == 2 ? ".bmp" : ".exc"), "module " + module);
  // `from` and `to` go into the statement as they are, so callers pass quoted dates or NULL. The
  // same `tenant` value fills both DdlLiz and DdlMnd.
  fx.Exec("INSERT INTO G2006DatDnlLst (DdlNam, DdlTyp, DdlTrm, DdlDnm, DdlDtv, DdlDtb, DdlUzv, "
          "DdlUzb, DdlZag, DdlLiz, DdlMnd) VALUES ('" + profile + "', " + std::to_string(typ) +
          ", '" + (terminal.empty() ? fx.terminal() : terminal) + "', '" + module + ".file', " +
          from + ", " + to + ", '2020-01-01 08:00:00', '2020-01-01 17:00:00', 1, " + tenant +
          ", " + tenant + ")");
  // This row links the list's DdlDnm value "<module>.file" to the module name in TrdTxt.
  fx.Exec("INSERT INTO O2006TrmDatei (TrdNam, TrdTyp, TrdTxt, TrdMnd) VALUES ('" + module +
          ".file', " + std::to_string(typ) + ", '" + module + "', " + tenant + ")");
}

// The simulator's --capture pattern writes connection n to conn<n>.bin; a missing file means that
// connection never happened, which gives an empty list.
std::vector<std::string> Connection(const InstallationFixture& fx, int number) {
  const std::string path = fx.dir() + "/conn" + std::to_string(number) + ".bin";
  return test::FileExists(path) ? CommandWords(test::ReadFile(path)) : std::vector<std::string>{};
}

// Only download lines and socket-error lines are collected, from `first` up to `last`. If `first`
// never appears, or `last` comes before it, the result is empty.
std::vector<std::string> Between(const std::vector<std::string>& log, const std::string& first,
                                 const std::string& last) {
  std::vector<std::string> lines;
  bool inside = false;
  for (const std::string& line : log) {
    if (line == first) inside = true;
    if (inside && line.rfind("-- Download", 0) == 0) lines.push_back(line);
    if (inside && line.rfind("Socket-Error", 0) == 0) lines.push_back(line);
    if (line == last) break;
  }
  return lines;
}

constexpr char kStart50[] = "--> Start Download alle Kundendesign";
constexpr char kEnd50[] = "--> Ende Download alle Kundendesign";

class AllCustomerDesigns : public ::testing::Test {
 protected:
  // The date literal is taken from the database connection, so the entries' dates are relative to
  // the day of the run: Date(-1) is the day before.
  std::string Date(int days) { return kestrov::testing::OdbcConnection(fx.db()).Date(days); }
  bool Start(std::vector<std::string> options = {}) {
    // The capture option goes first so that each connection lands in its own numbered file,
    // starting at conn1.bin.
    options.insert(options.begin(), {"--capture", fx.dir() + "/conn%n.bin"});
    return fx.StartSimulator(options);
  }
  InstallationFixture fx;
};

// The entries are added in the Typ order 7, 2, 5, yet they are loaded in the order 2, 5, 7, each
// on a new connection.
TEST_F(AllCustomerDesigns, EntriesInTypOrderEachOnItsOwnConnection) {
  const std::string& t = fx.terminal();
  AddEntry(fx, 7, "Laufband", "News1");
  AddEntry(fx, 2, "Logo", "Logo");
  AddEntry(fx, 5, "Empfang", "welcome", "'2020-01-01'", "'" + Date(800) + "'");
  AddText(fx, 5, "Empfang", 1, "Willkommen");
  AddText(fx, 7, "Laufband", 1, "Eilmeldung");
  // Not in the list: ended, exactly 731 days, another terminal's.
  AddEntry(fx, 6, "Alt", "alt", "'2015-01-01'", "'" + Date(-1) + "'");
  AddEntry(fx, 3, "Kurz", "kurz", "'" + Date(-1) + "'", "'" + Date(730) + "'");
  AddEntry(fx, 4, "Fremd", "fremd", "'2020-01-01'", "NULL", "127.0.0.99");
  // Because welcome.exc is reported as present, connection 2 asks about the module but does not
  // send it.
  ASSERT_TRUE(Start({"--has-module", "welcome.exc"}));
  test::ProgramResult run = fx.RunTyp("50", "x", "x");
  EXPECT_EQ(run.resultCode, 0) << run.out;

  const std::vector<std::string> login = {"USER Supervisor", "PASS h2k9w4p7x3mzqa"};
  auto with = [&](std::vector<std::string> rest) {
    rest.insert(rest.begin(), login.begin(), login.end());
    return rest;
  };
  // The Typ 2 entry (a bitmap) needs no module query; it goes straight to its profile and time
  // control.
  EXPECT_EQ(Connection(fx, 1), with({"DOWNLOADPRF BEGIN", "<raw>", "DOWNLOADPRF END", "TIMECTRL"}));
  EXPECT_EQ(Connection(fx, 2), with({"QRYEXC TYP=5", "DOWNLOADPRF BEGIN", "<raw>",
                                     "DOWNLOADPRF END", "TIMECTRL"}));
  EXPECT_EQ(Connection(fx, 3),
            with({"QRYEXC TYP=7", "DOWNLOADEXC BEGIN", "<raw>", "DOWNLOADEXC END",
                  "DOWNLOADPRF BEGIN", "<raw>", "DOWNLOADPRF END", "TIMECTRL"}));
  // A fourth connection would mean that one of the three excluded entries had been loaded.
  EXPECT_EQ(Connection(fx, 4), std::vector<std::string>{});
  EXPECT_EQ(Between(fx.RunLog(), kStart50, kEnd50),
            (std::vector<std::string>{"-- Download Kundendesign: Logo.bmp in " + t + " ",
                                      "-- Download Kundendesign: welcome.exc in " + t + " ",
                                      "-- Download Kundendesign: News1.exc in " + t + " "}));
  const std::string timeControls = test::ReadFile(fx.storeDir() + "/.termsim/timectrl.txt");
  // A Typ 2 time control names no program: Exc is "*none".
  EXPECT_NE(timeControls.find("Typ=2 Exc=\"*none\" Prof=\"Logo\" Start=\""), std::string::npos);
  EXPECT_NE(timeControls.find("\nTyp=5 Exc=\"welcome\" Prof=\"Empfang\" Start=\""), std::string::npos);
  EXPECT_NE(timeControls.find("\nTyp=7 Exc=\"News1\" Prof=\"Laufband\" Start=\""), std::string::npos);
  EXPECT_EQ(test::ZipMember(fx.storeDir() + "/Laufband.prf", "News1.tim"),
            "\r\n[Settings]\r\nTickerText=\"Eilmeldung\"\r\n");
  EXPECT_TRUE(test::FileExists(fx.storeDir() + "/News1.exc"));
  EXPECT_EQ(Value(fx.TerminalRow()[6]), "0");
}

TEST_F(AllCustomerDesigns, NoEntriesGivesTheTwoLogLinesAndZero) {
  ASSERT_TRUE(Start());
  test::ProgramResult run = fx.RunTyp("50", "x", "x");
  EXPECT_EQ(run.resultCode, 0);
  const std::vector<std::string> log = fx.RunLog();
  // With an empty list, the end marker comes directly after the start marker.
  auto start = std::find(log.begin(), log.end(), kStart50);
  ASSERT_NE(start, log.end());
  ASSERT_NE(start + 1, log.end());
  EXPECT_EQ(*(start + 1), kEnd50);
  // Without entries the run connects to the terminal not even once.
  EXPECT_EQ(Connection(fx, 1), std::vector<std::string>{});
}

TEST_F(AllCustomerDesigns, RefusedSecondConnectionEndsTheListWithStatusAndEndMark) {
  AddEntry(fx, 2, "Logo", "Logo");
  AddEntry(fx, 5, "Empfang", "welcome");
  AddEntry(fx, 7, "Laufband", "News1");
  // --once lets the simulator accept one connection only.
  ASSERT_TRUE(Start({"--once"}));  // the second connection is refused
  test::ProgramResult run = fx.RunTyp("50", "x", "x");
  EXPECT_EQ(Between(fx.RunLog(), kStart50, kEnd50),
            (std::vector<std::string>{"-- Download Kundendesign: Logo.bmp in " + fx.terminal() + " ",
                                      "Socket-Error : 10061"}));
  EXPECT_TRUE(Contains(fx.RunLog(), kEnd50));
  auto row = fx.TerminalRow();
  // The refused connection's code stays in the status column, while progress and active are 0.
  EXPECT_EQ(Value(row[4]), "10061");
  EXPECT_EQ(Value(row[5]), "0");
  EXPECT_EQ(Value(row[6]), "0");
  // The history shows the status written while the row was still active, and then the active flag
  // cleared, as two separate writes.
  const std::vector<RowWrite> history = fx.RowHistory();
  EXPECT_TRUE(std::find(history.begin(), history.end(), RowWrite{"10061", "0", "1"}) !=
              history.end());
  EXPECT_TRUE(std::find(history.begin(), history.end(), RowWrite{"10061", "0", "0"}) !=
              history.end());
  // The entries after the refused connection were never loaded: the run ends with its error.
  EXPECT_EQ(run.resultCode, 10061);
}

// The list goes on after an entry that fails; the first failure is the run's result, the row's
// last status and the log's closing line, whatever the later entries did.
TEST_F(AllCustomerDesigns, AFailingEntryDoesNotStopTheListAndTheFirstFailureDecides) {
  AddEntry(fx, 2, "Logo", "Logo");
  AddEntry(fx, 5, "Empfang", "welcome");
  const struct {
    const char* name;
    std::vector<std::string> simulator;
    int result;
    const char* failedEntry;  // as the closing line names it
  } cases[] = {
      {"the first entry refused, the second served", {"--faults-on", "1", "--reply", "TIMECTRL=501"},
       501, "Logo.bmp"},
      {"the first served, the second refused", {"--faults-on", "2", "--reply", "TIMECTRL=554"}, 554,
       "welcome.exc"},
      {"the first refused, the second's terminal gone",
       {"--faults-on", "1", "--reply", "TIMECTRL=501", "--once"}, 501, "Logo.bmp"},
  };
  // The cases share one fixture and its list; each case starts its own simulator.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(Start(c.simulator));
    test::ProgramResult run = fx.RunTyp("50", "x", "x");
    EXPECT_EQ(run.resultCode, c.result);
    const std::vector<std::string> log = fx.RunLog();
    auto end = std::find(log.begin(), log.end(), kEnd50);
    ASSERT_NE(end, log.end());
    ASSERT_NE(end, log.begin());
    // The line just before the end marker names the first entry that failed and its code.
    EXPECT_EQ(*(end - 1), std::string("-- erster Fehler: ") + c.failedEntry + " in " +
                              fx.terminal() + " : " + std::to_string(c.result));
    auto row = fx.TerminalRow();
    EXPECT_EQ(Value(row[4]), std::to_string(c.result));
    EXPECT_EQ(Value(row[6]), "0");
    // The simulator is stopped so that the next case can start a new one on the same address.
    fx.StopSimulator();
  }
}

TEST_F(AllCustomerDesigns, TenantFormTakesOnlyTheTerminalsTenant) {
  // This raises the installation version from the fixture's 05.09 to 05.10, for the tenant form
  // the test is named after.
  fx.Exec("UPDATE KVR110LIZ SET LizVer = '05.10'");
  // The terminal is given licence L1 and tenant M1, which the list entries are matched against.
  fx.Exec("UPDATE KVR1140TRM SET TrmLiz = 'L1', TrmMnd = 'M1' WHERE TrmNam = '" + fx.terminal() +
          "'");
  AddEntry(fx, 5, "Empfang", "welcome", "'2020-01-01'", "NULL", "", "'M1'");
  // AddEntry set DdlLiz to the tenant value, so here it is changed to the terminal's licence.
  fx.Exec("UPDATE G2006DatDnlLst SET DdlLiz = 'L1' WHERE DdlNam = 'Empfang'");
  // Another tenant's entry for the same terminal: only the plain form would take it.
  AddEntry(fx, 7, "Anderer", "other", "'2020-01-01'", "NULL", "", "'M2'");
  ASSERT_TRUE(Start({"--has-module", "welcome.exc"}));
  test::ProgramResult run = fx.RunTyp("50", "x", "x");
  EXPECT_EQ(run.resultCode, 0) << run.out;
  EXPECT_EQ(Between(fx.RunLog(), kStart50, kEnd50),
            (std::vector<std::string>{"-- Download Kundendesign: welcome.exc in " + fx.terminal() +
                                      " "}));
  // No second connection shows that the M2 entry was left out.
  EXPECT_EQ(Connection(fx, 2), std::vector<std::string>{});
}

}  // namespace
}  // namespace kestrov::e2e
