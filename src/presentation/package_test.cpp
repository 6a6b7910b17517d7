// Row formatting and escaping, the time-control text and the settings-file editor: pure texts
// and small files, byte for byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "presentation/package.h"
#include "presentation/settings_file.h"
#include "presentation/time_control.h"
#include "test_support.h"

namespace kestrov {
namespace {

// In "aaaa" with "aa" replaced by "a", the hits are at 0 and 2, giving "aa"; a rescan of inserted
// text would shrink it to "a". In "<<<" there is one hit at 0, which leaves the last "<".
TEST(ReplaceAll, ScansLeftToRightAndNeverRescansInsertedText) {
  struct Case {
    std::string text, pattern, replacement, expected;
  };
  const std::vector<Case> cases = {
      {"%%", "%", "%25", "%25%25"},
      {"<<<", "<<", "\"", "\"<"},  // no overlapping occurrences
      {"aaaa", "aa", "a", "aa"},
      {"", "x", "y", ""},
      {"abc", "abc", "", ""},
      {"no hit", "z", "Z", "no hit"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReplaceAll(c.text, c.pattern, c.replacement), c.expected) << c.text;
  }
}

TEST(TextRows, WelcomeBoardRowIsEscapedAndWrapped) {
  std::string content;
  // Traced: "%" becomes "%25" first, so the later "%26" and "%2B" are not escaped again. "<"
  // becomes "&lt", and then its "&" becomes "%26", giving "%26lt".
  AppendTextRow(content, 5, "3", "A<B & C+D 100%", "center");
  EXPECT_EQ(content,
            "&Text03=<p align='center'><FONT COLOR='#000099' SIZE='64' FACE='ARIAL'>"
            "A%26ltB %26 C%2BD 100%25</FONT></p>");
  // Rows follow each other without a separator; the news board has the smaller font.
  std::string news;
  // The line number follows "&Text0" as given, so "12" yields "&Text012".
  AppendTextRow(news, 6, "1", "x", "left");
  AppendTextRow(news, 6, "12", "y", "right");
  EXPECT_EQ(news,
            "&Text01=<p align='left'><FONT COLOR='#000099' SIZE='46' FACE='ARIAL'>x</FONT></p>"
            "&Text012=<p align='right'><FONT COLOR='#000099' SIZE='46' FACE='ARIAL'>y</FONT></p>");
}

TEST(TextRows, ReplacementOrderDependsOnTyp) {
  struct Case {
    int typ;
    std::string text, expected;
  };
  const std::vector<Case> cases = {
      {5, "a<<b", "a%26lt%26ltb"},  // escaped before the "<<" step can see it
      {7, "a<<b", "a\"b"},
      {7, "a<b>c&d+e%f", "a<b>c&d+e%f"},  // a ticker keeps HTML characters
      {5, "x\xB7y\xA6z\xB9w", "x y,z'w"},
      {7, "x\xB7y\xA6z\xB9w", "x y,z'w"},
      {6, "\xB7\xB7", "  "},
      {7, "Zeile\r\nzwei\r", "Zeile\nzwei"},  // CR removed, LF kept
      {5, "Zeile\r\n", "Zeile\r\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReplaceRowText(c.typ, c.text), c.expected) << c.typ << " " << c.text;
  }
  std::string ticker;
  AppendTextRow(ticker, 7, "1", "Hello", "center");
  AppendTextRow(ticker, 7, "2", "World", "center");
  EXPECT_EQ(ticker, "\"Hello\"\"World\"");
  // Each row is five letters plus two quotes, so two rows make 14 characters with nothing between
  // them.
  EXPECT_EQ(ticker.size(), 14u);
}

// --- Time control --------------------------------------------------------------------------

ValidityWindow Window(std::string start, std::string end, std::string from, std::string to,
                      int32_t days, int32_t mode) {
  // The arguments follow the aggregate's field order: start date, end date, from time, to time,
  // day count, mode.
  return {std::move(start), std::move(end), std::move(from), std::move(to), days, mode};
}

TEST(TimeControl, DayEntriesByMode) {
  const std::string head = "Typ=5 Exc=\"Welcome\" Prof=\"Empfang\" Start=\"07122026\" Ende=\"09122026\" VonBis=";
  struct Case {
    const char* name;
    ValidityWindow window;
    int weekday;
    std::string expected;
  };
  // Each day entry starts with its weekday digit, counting on from the given weekday. Mode 2 runs
  // from the start time to 2359, through 0000 to 2359 on middle days, and ends at the end time on
  // the last day. Mode 1 repeats the same hours each day, and other modes give the digits only. An
  // empty start time leaves only the end time.
  const std::vector<Case> cases = {
      {"one period over three days", Window("07122026", "09122026", "0800", "1700", 2, 2), 1,
       head + "108002359" "200002359" "300001700"},
      {"the same hours every day", Window("07122026", "09122026", "0800", "1700", 2, 1), 1,
       head + "108001700" "208001700" "308001700"},
      {"another mode: weekday digits only", Window("07122026", "09122026", "0800", "1700", 2, 0),
       1, head + "123"},
      {"empty start time", Window("07122026", "09122026", "", "1700", 2, 1), 1,
       head + "11700" "21700" "31700"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TimeControlText("5", "Welcome", "Empfang", c.window, c.weekday), c.expected)
        << c.name;
  }
}

TEST(TimeControl, SingleDayWeekFromSundayAndTypText) {
  EXPECT_EQ(TimeControlText("05", "m", "p", Window("07122026", "07122026", "0800", "1700", 0, 2), 1),
            "Typ=05 Exc=\"m\" Prof=\"p\" Start=\"07122026\" Ende=\"07122026\" VonBis=108001700");
  // Dates are DDMMYYYY, and Sunday is 0 here, yet a day entry writes it as 7, as the next check
  // starting from weekday 7 shows.
  EXPECT_EQ(WeekdayOfDate("06122026"), 0);  // a Sunday, sent as 7
  EXPECT_EQ(WeekdayOfDate("07122026"), 1);
  EXPECT_EQ(WeekdayOfDate("29022024"), 4);
  // A day count of 7 gives eight entries: 7, then 1 to 7.
  EXPECT_EQ(TimeControlText("2", "*none", "Logo", Window("06122026", "13122026", "", "", 7, 0), 7),
            "Typ=2 Exc=\"*none\" Prof=\"Logo\" Start=\"06122026\" Ende=\"13122026\" VonBis=71234567");
  // No day entries when the end lies before the start.
  EXPECT_EQ(TimeControlText("3", "m", "p", Window("07122026", "05122026", "", "", -2, 1), 1),
            "Typ=3 Exc=\"m\" Prof=\"p\" Start=\"07122026\" Ende=\"05122026\" VonBis=");
}

TEST(TimeControl, TwoYearRule) {
  struct Case {
    const char* name;
    ValidityWindow window;
    std::string endDate;
    int32_t dayCount;
  };
  // An open end, an end past 731 days, and a placeholder end far in the past all become start plus
  // two years with day count 731. Exactly 731 days, and shorter windows, keep their end.
  const std::vector<Case> cases = {
      {"open-ended", Window("07122026", "", "", "", 0, 1), "07122028", 731},
      {"no real end", Window("07122026", "01010001", "", "", -739000, 1), "07122028", 731},
      {"732 days", Window("07122026", "09122028", "", "", 732, 1), "07122028", 731},
      {"731 days stay", Window("07122026", "08122028", "", "", 731, 1), "08122028", 731},
      {"a short window stays", Window("07122026", "09122026", "", "", 2, 1), "09122026", 2},
      {"29 February is not checked", Window("29022024", "", "", "", 0, 1), "29022026", 731},
  };
  // Each case is taken by value because ApplyTwoYearRule changes the window. The 29 February case
  // shows the year is just raised by two, giving 29022026 without checking the date.
  for (Case c : cases) {
    ApplyTwoYearRule(c.window);
    EXPECT_EQ(c.window.endDate, c.endDate) << c.name;
    EXPECT_EQ(c.window.dayCount, c.dayCount) << c.name;
  }
  ValidityWindow open = Window("07122026", "", "", "", 0, 0);
  ApplyTwoYearRule(open);
  const std::string text = TimeControlText("5", "m", "p", open, 1);
  const std::string head = "Typ=5 Exc=\"m\" Prof=\"p\" Start=\"07122026\" Ende=\"07122028\" VonBis=";
  ASSERT_EQ(text.substr(0, head.size()), head);
  // Day count 731 means 732 entries. Mode 0 writes one digit per day, so there are 732 characters,
  // beginning 1234567 and then wrapping to 1.
  EXPECT_EQ(text.size() - head.size(), 732u);
  EXPECT_EQ(text.substr(head.size(), 8), "12345671");
}

// --- Settings file -------------------------------------------------------------------------

TEST(SettingsFile, TickerTextIsSetAndEveryOtherLineKept) {
  struct Case {
    const char* name;
    const char* before;  // nullptr: no file
    std::string after;
    std::string value = "new";
  };
  // The key matches case-sensitively and is rewritten as "TickerText=new" without the surrounding
  // blanks. A missing section is appended after one empty line, and every line ends in CRLF when
  // saved. A header line holding "=" is not a header, and the new key goes before the empty line
  // ahead of the next section.
  const std::vector<Case> cases = {
      {"key replaced in its section", "[Settings]\r\n  TickerText = old\r\nSpeed=3\r\n",
       "[Settings]\r\nTickerText=new\r\nSpeed=3\r\n"},
      {"lower-case key is another key", "[Settings]\r\ntickertext=old\r\n",
       "[Settings]\r\ntickertext=old\r\nTickerText=new\r\n"},
      {"section missing", "[Other]\r\nA=1\r\n",
       "[Other]\r\nA=1\r\n\r\n[Settings]\r\nTickerText=new\r\n"},
      {"section missing after an empty last line", "[Other]\r\nA=1\r\n\r\n",
       "[Other]\r\nA=1\r\n\r\n[Settings]\r\nTickerText=new\r\n"},
      {"file missing", nullptr, "\r\n[Settings]\r\nTickerText=new\r\n"},
      {"empty file", "", "\r\n[Settings]\r\nTickerText=new\r\n"},
      {"inserted before the empty line ahead of the next section",
       "[Settings]\r\nSpeed=3\r\n\r\n[Other]\r\nA=1\r\n",
       "[Settings]\r\nSpeed=3\r\nTickerText=new\r\n\r\n[Other]\r\nA=1\r\n"},
      {"the key of the next section is not touched",
       "[Settings]\r\n[Other]\r\nTickerText=old\r\n",
       "[Settings]\r\nTickerText=new\r\n[Other]\r\nTickerText=old\r\n"},
      {"bare line feeds and a last line without one", "; Ticker\n[Settings]\nSpeed=3\nColor=red",
       "; Ticker\r\n[Settings]\r\nSpeed=3\r\nColor=red\r\nTickerText=new\r\n"},
      {"a header line holding = is no header", "[Settings]=x\r\n",
       "[Settings]=x\r\n\r\n[Settings]\r\nTickerText=new\r\n"},      // A ticker text's line break is written as a Windows text stream writes it.
      {"line feed in the value", "[Settings]\r\n", "[Settings]\r\nTickerText=new\r\nline\r\n",
       "new\nline"},
  };
  // Each case uses a fresh temporary folder. When before is nullptr no file is written there, yet
  // Set and Save are still expected to succeed.
  for (const Case& c : cases) {
    test::TempDir dir;
    const std::string path = dir.File("Tick.Tim");
    if (c.before != nullptr) test::WriteFile(path, c.before);
    SettingsFile file;
    SettingsLoad(file, path);
    EXPECT_EQ(SettingsSet(file, "Settings", "TickerText", c.value), 1) << c.name;
    EXPECT_EQ(SettingsSave(file, path), 1) << c.name;
    EXPECT_EQ(test::ReadFile(path), c.after) << c.name;
    // Saving is expected to leave the SettingsFile no longer loaded.
    EXPECT_FALSE(file.loaded);
  }
}

TEST(SettingsFile, LongLinesStayWholeAndNothingIsSetBeforeLoading) {
  test::TempDir dir;
  const std::string path = dir.File("Tick.Tim");
  const std::string longText(5000, 'x');
  // A 5000-character value checks that long lines are read and written back whole.
  test::WriteFile(path, "[Settings]\r\nTickerText=" + longText + "\r\nSpeed=3\r\n");
  SettingsFile file;
  EXPECT_EQ(SettingsSet(file, "Settings", "TickerText", "y"), 0);
  SettingsLoad(file, path);
  // Three lines after loading show that the earlier Set added nothing.
  ASSERT_EQ(file.lines.size(), 3u);
  SettingsSet(file, "Settings", "TickerText", longText + "y");
  SettingsSave(file, path);
  EXPECT_EQ(test::ReadFile(path), "[Settings]\r\nTickerText=" + longText + "y\r\nSpeed=3\r\n");

  SettingsFile positions;
  positions.lines = {"a", "[S]", "b"};
  size_t at = 0;
  // FindSection returns 1 and sets at to the index just after the header. InsertLine puts the line
  // there and advances at, so later inserts follow it in order.
  EXPECT_EQ(SettingsFindSection(positions, "S", at), 1);
  EXPECT_EQ(at, 2u);
  SettingsInsertLine(positions, "new", at);
  EXPECT_EQ(at, 3u);
  EXPECT_EQ(positions.lines, (std::vector<std::string>{"a", "[S]", "new", "b"}));
  // A missing section returns 0 and leaves at at the end of the lines, 4, where an appended
  // section would go.
  EXPECT_EQ(SettingsFindSection(positions, "T", at), 0);
  EXPECT_EQ(at, 4u);
}

}  // namespace
}  // namespace kestrov
