/*
 * Tests the helpers that map a terminal to its time-zone offset: TrimBlanks, ZoneOffset's
 * exact-name table lookup, and TerminalTimeZoneOffset reading termTimeZone.txt. The file-based
 * tests write the file into a temporary folder, switch the working directory there for the call
 * and then switch back, since the lookup opens the file by its bare name.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "ops/operations.h"
#include "test_support.h"

namespace kestrov {
namespace {

TEST(TrimBlanks, BothEnds) {
  // Only spaces and tabs are trimmed; CR and LF stay, and text of blanks alone becomes empty.
  struct Case {
    const char* text;
    const char* trimmed;
  } cases[] = {{" \tUTC+1 \t", "UTC+1"}, {"   ", ""},          {"", ""},
               {"a b", "a b"},           {"\r\n x", "\r\n x"}, {" x\r", "x\r"}};
  for (const Case& c : cases) {
    std::string text = c.text;
    EXPECT_EQ(TrimBlanks(text), c.trimmed);
  }
}

// Names match exactly and case-sensitively; any name outside the table, including spellings such
// as UTC+0 or UTC+01, gives -1.
TEST(ZoneOffset, NamesAreExact) {
  struct Case {
    const char* name;
    int minutes;
  } cases[] = {
      {"UTC-12", -720},   {"UTC-9:30", -570}, {"UTC", 0},      {"UTC+5:30", 330}, {"UTC+5:45", 345},
      {"UTC+12:45", 765}, {"UTC+13:45", 825}, {"UTC+14", 840}, {"UTC+0", -1},     {"UTC+01", -1},
      {"UTC+5:00", -1},   {"utc+1", -1},      {"GMT+1", -1},   {"UTC+15", -1},    {"", -1}};
  for (const Case& c : cases) EXPECT_EQ(ZoneOffset(c.name), c.minutes) << c.name;
}

// Runs the lookup with a time-zone file in the working directory.
class TimeZoneFile : public testing::Test {
 protected:
  int Lookup(const std::string& terminal, const std::string& file) {
    test::WriteFile(dir.path() + "/termTimeZone.txt", file);
    std::string cwd = std::filesystem::current_path().string();
    // The working directory is process-wide, so it is restored after each lookup.
    std::filesystem::current_path(dir.path());
    RunContext ctx;
    ctx.terminalName = terminal;
    int offset = TerminalTimeZoneOffset(ctx);
    std::filesystem::current_path(cwd);
    return offset;
  }
  test::TempDir dir;
};

TEST_F(TimeZoneFile, Lines) {
  // The first line naming the terminal with a known zone wins, and a line with an unknown zone
  // does not end the search. Lines starting with -- are skipped. The caller's terminal name is
  // upper-cased but not trimmed. The zone must be the whole value, and a last line without a line
  // end is still read.
  struct Case {
    const char* terminal;
    const char* file;
    int offset;
  } cases[] = {
      {"TERM01", " term01 = UTC+5:30\r\n", 330},
      {"term01", "TERM01\t=\tUTC+5:30\n", 330},
      {"TERM01", "TERM01=utc+1\nTERM01=UTC+1\n", 60},
      {"TERM01", "--TERM01=UTC+1\n", -1},
      {"TERM01", "TERM01=UTC+2\nTERM01=UTC+3\n", 120},
      {"TERM01", "TERM01=UTC+1 -- Berlin\n", -1},
      {"TERM01 ", "TERM01=UTC+1\n", -1},
      {"TERM01", "OTHER=UTC+4\r\n\r\nno assignment\r\nTERM01=UTC-4:30", -270},
      {"TERM01", "TERM01=UTC+1=x\n", -1},
      {"TERM01", "", -1},
  };
  for (const Case& c : cases) EXPECT_EQ(Lookup(c.terminal, c.file), c.offset) << c.file;
}

TEST_F(TimeZoneFile, LongLinesAndNamesStayInside) {
  // The name is longer than one 253-character piece, so no piece holds the whole key.
  std::string longName(300, 'T');
  EXPECT_EQ(Lookup(longName, longName + "=UTC+1\n"), -1);
  // A piece of a long line that happens to look like an assignment counts as one.
  std::string padding(253, '-');
  EXPECT_EQ(Lookup("TERM01", padding + "TERM01=UTC+2\n"), 120);
  // Beyond the first 4 KiB of a line nothing is looked at; the next line is read as usual.
  std::string far(253 * 20, '-');
  EXPECT_EQ(Lookup("TERM01", far + "TERM01=UTC+2\n"), -1);
  EXPECT_EQ(Lookup("TERM01", far + "TERM01=UTC+2\r\nTERM01=UTC+3\r\n"), 180);
  // A 20 MiB line is skipped block by block, and the next line is still found.
  EXPECT_EQ(Lookup("TERM01", std::string(20 << 20, 'x') + "\nTERM01=UTC+4\n"), 240);
}

// A line for the terminal whose zone is not in the table is logged once, with the zone as
// written; lines for other terminals, or a good line later on, log nothing.
TEST_F(TimeZoneFile, UnknownZoneOfTheTerminalIsLogged) {
  // The first case has two unknown zones for the terminal but logs only the first; the terminal
  // name appears as the caller gave it.
  struct Case {
    const char* file;
    int offset;
    const char* log;
  } cases[] = {
      {"TERM01 = Europe/Berlin\r\nTERM01=UTC+01\r\n", -1,
       "termTimeZone.txt: Zeitzone \"Europe/Berlin\" unbekannt, Terminal term01 erh\xE4lt die "
       "Ortszeit des Servers\r\n"},
      {"TERM01=utc+1\nTERM01=UTC+1\n", 60, ""},
      {"OTHER=Europe/Paris\n", -1, ""},
      {"TERM01=\n", -1,
       "termTimeZone.txt: Zeitzone \"\" unbekannt, Terminal term01 erh\xE4lt die Ortszeit des "
       "Servers\r\n"},
  };
  for (const Case& c : cases) {
    test::WriteFile(dir.path() + "/termTimeZone.txt", c.file);
    const std::string log = dir.path() + "/log.txt";
    // Removed first so that each case's log holds only its own lines.
    std::filesystem::remove(log);
    std::string cwd = std::filesystem::current_path().string();
    std::filesystem::current_path(dir.path());
    RunContext ctx;
    ctx.terminalName = "term01";
    ctx.log = CommLog(log, log + ".bak");
    EXPECT_EQ(TerminalTimeZoneOffset(ctx), c.offset) << c.file;
    std::filesystem::current_path(cwd);
    EXPECT_EQ(test::ReadFile(log), c.log) << c.file;
  }
}

TEST(TimeZoneFileMissing, NoZone) {
  test::TempDir dir;
  std::string cwd = std::filesystem::current_path().string();
  std::filesystem::current_path(dir.path());
  RunContext ctx;
  ctx.terminalName = "TERM01";
  // Without the file the lookup returns -1.
  EXPECT_EQ(TerminalTimeZoneOffset(ctx), -1);
  std::filesystem::current_path(cwd);
}

}  // namespace
}  // namespace kestrov
