// Presentation downloads as whole runs of the program: command line to exit code, against the
// terminal simulator and the installation database, with the archiver the installation links.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "installation.h"

namespace kestrov::e2e {
namespace {

std::string Value(const std::optional<std::string>& v) { return v.value_or("NULL"); }

bool Contains(const std::vector<std::string>& lines, const std::string& line) {
  for (const std::string& l : lines) {
    if (l == line) return true;
  }
  return false;
}

std::string Unzip(const std::string& archive, const std::string& member) {
  test::ProgramResult r = test::RunProgram("/usr/bin/unzip", {"-p", archive, member}, ".");
  return r.exitStatus == 0 ? r.out : "<unzip failed: " + r.err + ">";
}

// The commands of the capture, each cut after its first two words; file bytes as "<raw>", the
// time control as its word (the simulator checked it and keeps its data).
std::vector<std::string> CommandWords(const std::string& capture) {
  std::vector<std::string> words;
  size_t pos = 0;
  while (pos < capture.size()) {
    size_t end = capture.find("\r\n", pos);
    if (end == std::string::npos) end = capture.size();
    std::string line = capture.substr(pos, end - pos);
    pos = end + 2;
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
  std::filesystem::create_directories(fx.inst().root + "/zusatzmodule/" + folder);
  test::WriteFile(fx.inst().root + "/zusatzmodule/" + folder + "/" + module, "module bytes");
  fx.Exec("INSERT INTO G2006DatDnlLst (DdlNam, DdlTyp, DdlTrm, DdlDtv, DdlDtb, DdlUzv, DdlUzb, "
          "DdlZag) VALUES ('" + profile + "', " + std::to_string(typ) + ", '" + fx.terminal() +
          "', '2020-12-07', '2020-12-09', '2020-01-01 08:00:00', '2020-01-01 17:00:00', 1)");
}

void AddText(InstallationFixture& fx, int typ, const std::string& profile, int number,
             const std::string& text) {
  fx.Exec("INSERT INTO G2006TxtDnlLst (TxtNam, TxtTyp, TxtLfd, TxtTxt, TxtAus) VALUES ('" +
          profile + "', " + std::to_string(typ) + ", " + std::to_string(number) + ", '" + text +
          "', 'center')");
}

TEST(EndToEndPresentation, WelcomeBoardArrivesWithModulePackageAndTimeControl) {
  InstallationFixture fx;
  AddWelcomeBoard(fx, 5, "Empfang", "welcomeboard", "welcome.exc");
  AddText(fx, 5, "Empfang", 1, "Guten Tag");
  ASSERT_TRUE(fx.StartSimulator());
  test::ProgramResult run =
      fx.RunTyp("5", "Empfang", "..\\..\\zusatzmodule\\welcomeboard\\welcome.exc");
  EXPECT_EQ(run.resultCode, 0) << run.out;
  EXPECT_EQ(CommandWords(fx.capture()),
            (std::vector<std::string>{"USER Supervisor", "PASS h2k9w4p7x3mzqa", "QRYEXC TYP=5",
                                      "DOWNLOADEXC BEGIN", "<raw>", "DOWNLOADEXC END",
                                      "DOWNLOADPRF BEGIN", "<raw>", "DOWNLOADPRF END",
                                      "TIMECTRL"}))
      << fx.capture();
  const std::string package = fx.storeDir() + "/Empfang.prf";
  EXPECT_EQ(Unzip(package, "welcome.txt"),
            "&Text01=<p align='center'><FONT COLOR='#000099' SIZE='64' FACE='ARIAL'>Guten Tag"
            "</FONT></p>");
  EXPECT_EQ(Unzip(package, "ExtPres.Tim"), "[ExtPres]\nPrgName=welcome.exe\nTimeOut=3\n");
  EXPECT_EQ(test::ReadFile(fx.storeDir() + "/.termsim/timectrl.txt"),
            "Typ=5 Exc=\"welcome\" Prof=\"Empfang\" Start=\"07122020\" Ende=\"09122020\" "
            "VonBis=108001700208001700308001700\n");
  EXPECT_FALSE(test::FileExists(fx.inst().root + "/zusatzmodule/welcomeboard/Empfang.prf"));
  auto row = fx.TerminalRow();
  EXPECT_EQ(Value(row[3]), "5");
  EXPECT_EQ(Value(row[6]), "0");
  EXPECT_EQ(fx.RunLog().back(), "****** Programm Kestrov.exe beendet ******");
}

TEST(EndToEndPresentation, MissingProfileEndsWith1403AndTheTerminalNotBusy) {
  InstallationFixture fx;
  AddWelcomeBoard(fx, 5, "Empfang", "welcomeboard", "welcome.exc");
  ASSERT_TRUE(fx.StartSimulator());
  test::ProgramResult run =
      fx.RunTyp("5", "Anders", "../../zusatzmodule/welcomeboard/welcome.exc");
  EXPECT_EQ(run.resultCode, 1403);
  EXPECT_EQ(run.exitStatus, 1403 & 0xFF);
  EXPECT_EQ(run.out, "Profil in Datenbank nicht gefunden \n");
  std::vector<std::string> log = fx.RunLog();
  EXPECT_TRUE(Contains(log, "Profil in Datenbank nicht gefunden --> Abbruch"));
  EXPECT_FALSE(Contains(log, "****** Programm Kestrov.exe beendet ******"));
  EXPECT_EQ(Value(fx.TerminalRow()[6]), "0");
  EXPECT_EQ(fx.capture(), "");
}

TEST(EndToEndPresentation, MissingArchiverEndsWithMinusOne) {
  InstallationFixture fx;
  AddWelcomeBoard(fx, 6, "News", "newsboard", "news.exc");
  std::filesystem::remove(std::filesystem::path(fx.inst().workDir).parent_path() / "zip");
  ASSERT_TRUE(fx.StartSimulator());
  test::ProgramResult run = fx.RunTyp("6", "News", "../../zusatzmodule/newsboard/news.exc");
  EXPECT_EQ(run.resultCode, -1);
  EXPECT_EQ(run.out, "Programm konnte nicht ausgefuehrt werden \nProgramm beendet \n");
  EXPECT_TRUE(Contains(fx.RunLog(), "Profile konnte nicht erzeugt werden: -1"));
  EXPECT_EQ(Value(fx.TerminalRow()[6]), "0");
}

// Once against the PostgreSQL test server: a ticker whose module the terminal already has.
TEST(EndToEndPresentationPostgreSql, TickerWithItsSettingsPackage) {
  InstallationFixture fx(kestrov::testing::DbKind::kPostgreSql);
  AddWelcomeBoard(fx, 7, "Laufband", "ticker", "news1.exc");
  AddText(fx, 7, "Laufband", 1, "Hello");
  AddText(fx, 7, "Laufband", 2, "World");
  ASSERT_TRUE(fx.StartSimulator({"--has-module", "news1.exc"}));
  test::ProgramResult run = fx.RunTyp("7", "Laufband", "../../zusatzmodule/ticker/news1.exc");
  EXPECT_EQ(run.resultCode, 0) << run.out;
  EXPECT_EQ(Unzip(fx.storeDir() + "/Laufband.prf", "news1.Tim"),
            "\r\n[Settings]\r\nTickerText=\"Hello\"\"World\"\r\n");
  EXPECT_EQ(test::ReadFile(fx.storeDir() + "/.termsim/timectrl.txt"),
            "Typ=7 Exc=\"news1\" Prof=\"Laufband\" Start=\"07122020\" Ende=\"09122020\" "
            "VonBis=108001700208001700308001700\n");
  auto row = fx.TerminalRow();
  EXPECT_EQ(Value(row[4]), "0");
  EXPECT_EQ(Value(row[5]), "100");
  EXPECT_EQ(Value(row[6]), "0");
}

}  // namespace
}  // namespace kestrov::e2e
