/*
 * Tests the configuration-file reader. StrPosN and SubStr are checked against tables of positions.
 * GetIniEntry is checked against a table of small files, each written to disk and looked up twice:
 * once through the overload that builds its own schedule, and once through the overload given a
 * schedule shared by all cases. Each case states the whole expected entry, so odd lines must come
 * back exactly as described: number 0, headers short of a ';', overlong lines, missing line ends.
 * A missing file must give the empty, not-found entry.
 */
#include "config/ini_file.h"

#include <build_settings.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/config_test_files.h"

namespace kestrov {
namespace {

using config_test::Enc;

// Positions are 0-based. In "a;b;c" the separators sit at 1 and 3, so n = 3 finds only two and
// returns the last, 3. ";" with n = 2 gives 0 the same way, and text without ';', the empty text
// included, gives -1.
TEST(StrPosN, OccurrencesAndTheirShortfall) {
  struct Case {
    const char* text;
    int n;
    int expected;
  };
  const Case kCases[] = {
      {"a;b;c", 1, 1}, {"a;b;c", 2, 3}, {"a;b;c", 3, 3},  // fewer than n: the last one
      {";", 2, 0},     {"abc", 1, -1},  {"", 1, -1},
  };
  for (const Case& c : kCases) EXPECT_EQ(StrPosN(c.text, ';', c.n), c.expected) << c.text << c.n;
}

TEST(SubStr, LengthZeroIsTheRestAndNegativeKeepsTheDestination) {
  struct Case {
    int start;
    int length;
    const char* expected;
  };
  // The source "abcdef\n" has 7 characters. Start 2 with length 0 takes the rest including the LF.
  // Start 7 is the end and gives an empty text rather than keeping "before". Start 5 with length
  // 10 is cut to "f\n".
  const Case kCases[] = {
      {2, 3, "cde"}, {2, 0, "cdef\n"}, {2, -1, "before"}, {7, 0, ""}, {5, 10, "f\n"},
  };
  for (const Case& c : kCases) {
    // Seeded so the case with length -1 shows the destination untouched and every other case shows
    // it replaced.
    std::string destination = "before";
    SubStr("abcdef\n", c.start, c.length, destination);
    EXPECT_EQ(destination, c.expected) << c.start << "," << c.length;
  }
}

struct ReaderCase {
  std::string name;
  std::string file;
  std::string group;  // the lookup
  std::string key;
  // The group-only lookups pass -1, which no record in these files carries, so only the group can
  // select.
  int32_t number;
  bool found;  // the expected entry
  int32_t entryNumber;
  std::string entryGroup;
  std::string entryKey;
  std::string entryValue;
};

std::vector<ReaderCase> ReaderCases() {
  // Two well-formed CR LF records of the same group, reused by most cases. A lookup by key PASS
  // must pass over the first record and select the second.
  const std::string login = "[;DATENBANK;]\r\n1;LOGIN;" + Enc("scott") + "\r\n";
  // A pass record placed after an odd, overlong or huge record shows whether header and value
  // lines still pair up. The huge case puts 16 << 20, that is 16,777,216, characters on a single
  // value line.
  const std::string pass = "[;DATENBANK;]\r\n2;PASS;" + Enc("tiger") + "\r\n";
  // Expected groups show the CR LF turned into one LF. In "[;;X]" the ';' sit at 1 and 2, so the
  // group field has length 0 and SubStr gives the rest, ";X]\n", which no longer equals the empty
  // group. A header short of a second ';' keeps its group empty, so a lookup with group "" selects
  // it ahead of the record asked for by key. A record numbered 0 is likewise selected by the
  // lookup number 0.
  return {
      {"CrLfRecords", login + pass, "", "PASS", 0, true, 2, "DATENBANK", "PASS", "tiger"},
      {"LfRecords",
       "[;DATENBANK;]\n1;LOGIN;" + Enc("scott") + "\n[;DATENBANK;]\n2;PASS;" + Enc("tiger") + "\n",
       "", "PASS", 0, true, 2, "DATENBANK", "PASS", "tiger"},
      {"MixedLineEnds", "[;DATENBANK;]\n1;LOGIN;" + Enc("scott") + "\r\n" + pass, "", "LOGIN", 0,
       true, 1, "DATENBANK", "LOGIN", "scott"},
      {"LastValueLineWithoutLineEnd", login + "[;DATENBANK;]\r\n2;PASS;" + Enc("tiger"), "", "PASS",
       0, true, 2, "DATENBANK", "PASS", ""},
      {"OddLineCountIgnoresTheLastLine", login + "[;DATENBANK;]\r\n", "", "PASS", 0, false, 0, "",
       "", ""},
      {"OddLineCountValueLineAlone", login + "2;PASS;" + Enc("tiger") + "\r\n", "", "PASS", 0,
       false, 0, "", "", ""},
      {"FirstOfTwoEqualKeysWins", login + "[;DATENBANK;]\r\n3;LOGIN;" + Enc("other") + "\r\n", "",
       "LOGIN", 0, true, 1, "DATENBANK", "LOGIN", "scott"},
      {"NumberZeroIsSelectedForEveryKey",
       "[;DATENBANK;]\r\n0;OTHER;" + Enc("zero") + "\r\n" + login, "", "LOGIN", 0, true, 0,
       "DATENBANK", "OTHER", "zero"},
      {"HeaderWithoutSeparatorIsSelectedForEveryKey",
       "[DATENBANK]\r\n5;OTHER;" + Enc("nogroup") + "\r\n" + login, "", "LOGIN", 0, true, 5, "",
       "OTHER", "nogroup"},
      {"HeaderWithOneSeparatorIsSelectedForEveryKey",
       "[;DATENBANK]\r\n5;OTHER;" + Enc("nogroup") + "\r\n" + pass, "", "PASS", 0, true, 5, "",
       "OTHER", "nogroup"},
      {"EmptyGroupFieldIsTheRestOfTheLine", "[;;X]\r\n7;OTHER;" + Enc("a") + "\r\n" + login, "", "",
       7, true, 7, ";X]\n", "OTHER", "a"},
      {"EmptyGroupFieldIsNotSelectedByTheEmptyGroup",
       "[;;X]\r\n7;OTHER;" + Enc("a") + "\r\n" + login, "", "LOGIN", 0, true, 1, "DATENBANK",
       "LOGIN", "scott"},
      {"SelectedByGroup", login + "[;NETZ;]\r\n2;PASS;" + Enc("tiger") + "\r\n", "NETZ", "", -1,
       true, 2, "NETZ", "PASS", "tiger"},
      {"GroupIsCaseSensitive", login + "[;NETZ;]\r\n2;PASS;" + Enc("tiger") + "\r\n", "netz", "",
       -1, false, 0, "", "", ""},
      {"SelectedByNumber", login + pass, "", "", 2, true, 2, "DATENBANK", "PASS", "tiger"},
      {"KeyIsCaseSensitive", login + pass, "", "login", 0, false, 0, "", "", ""},
      {"NumberWithBlankAndSign", "[;DATENBANK;]\r\n +9;OTHER;" + Enc("nine") + "\r\n", "", "", 9,
       true, 9, "DATENBANK", "OTHER", "nine"},
      {"ValueLineStartingWithSeparatorHasNumberZero",
       "[;DATENBANK;]\r\n;OTHER;" + Enc("lead") + "\r\n" + login, "", "LOGIN", 0, true, 0,
       "DATENBANK", "OTHER", "lead"},
      {"EmptyKeyFieldIsTheRestOfTheLine", "[;DATENBANK;]\r\n4;;" + Enc("a") + "\r\n", "", "", 4,
       true, 4, "DATENBANK", ";" + Enc("a") + "\n", "a"},
      {"ValueLineWithOneSeparatorHasNoKey", "[;DATENBANK;]\r\n6;" + Enc("a") + "\r\n", "", "", 6,
       true, 6, "DATENBANK", "", "a"},
      // Outside the format, settled here: no ';' at all is no record; an empty value is empty.
      {"ValueLineWithoutSeparatorIsNoRecord", "[;DATENBANK;]\r\ngarbage\r\n" + login, "", "LOGIN",
       0, true, 1, "DATENBANK", "LOGIN", "scott"},
      {"BlankLinePairIsNoRecord", "\r\n\r\n" + login, "", "LOGIN", 0, true, 1, "DATENBANK", "LOGIN",
       "scott"},
      {"EmptyValueField", "[;DATENBANK;]\r\n1;LOGIN;\r\n", "", "LOGIN", 0, true, 1, "DATENBANK",
       "LOGIN", ""},
      {"LongHeaderLineKeepsThePairing",
       "[;" + std::string(300, 'G') + ";]\r\n1;LOGIN;" + Enc("scott") + "\r\n" + pass, "", "PASS",
       0, true, 2, "DATENBANK", "PASS", "tiger"},
      {"EmptyFile", "", "", "LOGIN", 0, false, 0, "", "", ""},
      // Of a line only its first 4,096 characters count: this header is cut before its second
      // ';', so its group stays empty and the record is selected for every key.
      {"OverlongLineIsCut",
       "[;" + std::string(5000, 'G') + ";]\r\n1;OTHER;" + Enc("long") + "\r\n" + pass, "", "PASS",
       0, true, 1, "", "OTHER", "long"},
      {"OverlongLineIsNotSelectedByItsFullGroup",
       "[;" + std::string(5000, 'G') + ";]\r\n1;OTHER;" + Enc("long") + "\r\n",
       std::string(5000, 'G'), "", -1, false, 0, "", "", ""},
      {"HugeValueLineKeepsThePairing",
       login + "[;DATENBANK;]\r\n3;HUGE;" + std::string(16 << 20, 'A') + "\r\n" + pass, "", "PASS",
       0, true, 2, "DATENBANK", "PASS", "tiger"},
      {"OverlongLastLineWithoutLineEnd",
       login + "[;DATENBANK;]\r\n2;PASS;" + std::string(9000, 'A'), "", "PASS", 0, true, 2,
       "DATENBANK", "PASS", ""},
  };
}

TEST(GetIniEntry, RecordsAndTheirCornerCases) {
  std::filesystem::path dir = config_test::TestDirectory();
  // Each lookup once with a schedule of its own and once with one schedule that all cases share,
  // as a caller with several lookups does: deciphering must leave the shared schedule usable.
  BlowfishState shared;
  // The schedule is set up once with the configuration key, as callers of the second overload must
  // do, and every later case reuses it.
  BlowfishInit(shared, settings::kConfigKey);
  for (const ReaderCase& c : ReaderCases()) {
    SCOPED_TRACE(c.name);
    // Each case is written to its own file, named after the case.
    std::string path = config_test::WriteFile(dir / (c.name + ".ini"), c.file);
    for (bool withShared : {false, true}) {
      SCOPED_TRACE(withShared ? "shared schedule" : "own schedule");
      // Both overloads must give the same entry. Every field is compared, so a not-found entry
      // must also come back with number 0 and empty texts.
      IniEntry entry = withShared ? GetIniEntry(c.group, c.key, c.number, path, shared)
                                  : GetIniEntry(c.group, c.key, c.number, path);
      EXPECT_EQ(entry.found, c.found);
      EXPECT_EQ(entry.number, c.entryNumber);
      EXPECT_EQ(entry.group, c.entryGroup);
      EXPECT_EQ(entry.key, c.entryKey);
      EXPECT_EQ(entry.value, c.entryValue);
    }
  }
}

// A file that cannot be opened gives the same empty entry as a lookup that selects nothing.
TEST(GetIniEntry, MissingFileGivesAnEmptyEntry) {
  std::filesystem::path dir = config_test::TestDirectory();
  IniEntry entry = GetIniEntry("", "LOGIN", 0, (dir / "missing.ini").string());
  EXPECT_FALSE(entry.found);
  EXPECT_EQ(entry.number, 0);
  EXPECT_TRUE(entry.group.empty() && entry.key.empty() && entry.value.empty());
}

}  // namespace
}  // namespace kestrov
