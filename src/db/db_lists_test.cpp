// The download lists against real databases: validity windows and day counts relative to the
// database's today, the customer-design and text cursors, and the tenant forms.
#include <ostream>
#include <string>
#include <vector>

#include "db/db_test_fixture.h"
#include "db/kestrov_sql.h"
#include "db/sql_hlp.h"
#include "db/sql_session.h"

namespace kestrov {
namespace {

// Each test starts connected on ctx_. The helpers put text arguments between single quotes as they
// are, so those arguments contain no quote. Date arguments are SQL expressions spliced in
// unchanged.
class ListsTest : public DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    if (HasFatalFailure()) return;
    // A failed connect is a fatal failure in SetUp, so the test body does not run without a
    // connection.
    ASSERT_EQ(Connect(ctx_), 0);
  }

  // A download-list entry; dates and times are SQL expressions (Day(n), a literal, NULL).
  void AddEntry(const std::string& name, int typ, const std::string& terminal,
                const std::string& file, const std::string& from, const std::string& to,
                const std::string& tenant = "NULL, NULL") {
    // DdlZag is always 0 here. The tenant argument fills both DdlLiz and DdlMnd from one SQL text,
    // such as "'L1', 'M1'".
    Exec(
        "insert into G2006DatDnlLst (DdlNam, DdlTyp, DdlTrm, DdlDnm, DdlDtv, DdlDtb, DdlZag, "
        "DdlLiz, DdlMnd) values ('" +
        name + "', " + std::to_string(typ) + ", '" + terminal + "', '" + file + "', " + from +
        ", " + to + ", 0, " + tenant + ")");
  }
  void AddFile(const std::string& file, int typ, const std::string& text,
               const std::string& tenant = "NULL") {
    // A file row has a single tenant column, TrdMnd.
    Exec("insert into O2006TrmDatei (TrdNam, TrdTyp, TrdTxt, TrdMnd) values ('" + file + "', " +
         std::to_string(typ) + ", '" + text + "', " + tenant + ")");
  }
  void AddText(const std::string& list, int typ, int seq, const std::string& text,
               const std::string& alignment, const std::string& tenant = "NULL, NULL") {
    Exec(
        "insert into G2006TxtDnlLst (TxtNam, TxtTyp, TxtLfd, TxtTxt, TxtAus, TxtLiz, TxtMnd) "
        "values ('" +
        list + "', " + std::to_string(typ) + ", " + std::to_string(seq) + ", '" + text + "', '" +
        alignment + "', " + tenant + ")");
  }

  // "YYYY-MM-DD" of the database's today shifted by `days`, as "DDMMYYYY".
  std::string Digits(int days) {
    // A "2024-03-01" date becomes "01032024". A text of any other length is returned as it is.
    std::string iso = observer_->Date(days);
    return iso.size() == 10 ? iso.substr(8, 2) + iso.substr(5, 2) + iso.substr(0, 4) : iso;
  }

  struct Design {
    int typ;
    std::string profile;
    std::string fileText;
    bool operator==(const Design& o) const {
      return typ == o.typ && profile == o.profile && fileText == o.fileText;
    }
    // Lets gtest print mismatching vectors of designs field by field.
    friend void PrintTo(const Design& d, std::ostream* os) {
      *os << "{" << d.typ << ", \"" << d.profile << "\", \"" << d.fileText << "\"}";
    }
  };
  // Opens, fetches to the end (checking what the end gives) and closes the design cursor.
  std::vector<Design> Designs(const std::string& terminal) {
    std::vector<Design> designs;
    EXPECT_EQ(SQL_Open_Dnllst(ctx_, terminal), 0);
    // d and typ outlive the loop, so the checks after it see what the final fetch left in them.
    Design d;
    int16_t typ = 0;
    int code;
    while ((code = SQL_Fetch_Dnllst(ctx_, typ, d.profile, d.fileText)) == 0) {
      d.typ = typ;
      designs.push_back(d);
    }
    // At the end the fetch gives kSqlNoData and clears every output: type 0 and both texts empty.
    EXPECT_EQ(code, kSqlNoData);
    EXPECT_EQ(typ, 0);
    EXPECT_EQ(d.profile, "");
    EXPECT_EQ(d.fileText, "");
    EXPECT_EQ(SQL_Close_Dnllst(ctx_), 0);
    return designs;
  }

  struct TextRow {
    std::string sequence, text, alignment;
    bool operator==(const TextRow& o) const {
      return sequence == o.sequence && text == o.text && alignment == o.alignment;
    }
    // Texts run to 4,000 bytes, so a failure prints only the first 40 with the size.
    friend void PrintTo(const TextRow& r, std::ostream* os) {
      *os << "{" << r.sequence << ", \"" << r.text.substr(0, 40) << "\" (" << r.text.size()
          << " bytes), \"" << r.alignment << "\"}";
    }
  };
  std::vector<TextRow> Texts(const std::string& list, int16_t typ) {
    std::vector<TextRow> rows;
    EXPECT_EQ(SQL_Open_Txtlst(ctx_, list, typ), 0);
    TextRow r;
    int code;
    while ((code = SQL_Fetch_Txtlst(ctx_, r.sequence, r.text, r.alignment)) == 0) rows.push_back(r);
    EXPECT_EQ(code, kSqlNoData);
    // At the end the sequence comes back as "0", not empty, while both texts are empty.
    EXPECT_EQ(r.sequence, "0");
    EXPECT_EQ(r.text, "");
    EXPECT_EQ(r.alignment, "");
    EXPECT_EQ(SQL_Close_Txtlst(ctx_), 0);
    return rows;
  }
};

KESTROV_INSTANTIATE_DB_TEST(ListsTest);

struct ProfilCase {
  const char* name;
  const char* from;
  const char* to;
  const char* startTime;
  const char* endTime;
  std::vector<std::string> expected;  // start date, end date, start time, end time
  int dayCount;
};

// The day count is whole days from start to end. The window case gives 30 and the no-times case
// gives 2 across a leap day. The last case spans 1.5 days and gives 1, not the 2 its dates alone
// would give. An open end gives 0. Times come as HHMM with the seconds dropped, so 06:30:15 gives
// "0630". The mode is the stored DdlZag.
TEST_P(ListsTest, ProfilGivesTheWindowAsDigits) {
  const ProfilCase cases[] = {
      {"window",
       "'2024-03-01'",
       "'2024-03-31'",
       "'2024-03-01 06:30:15'",
       "'2024-03-01 22:15:00'",
       {"01032024", "31032024", "0630", "2215"},
       30},
      {"open-ended",
       "'2023-12-24'",
       "NULL",
       "'2023-12-24 00:00:00'",
       "'2023-12-24 23:59:59'",
       {"24122023", "", "0000", "2359"},
       0},
      {"no times",
       "'2024-02-28'",
       "'2024-03-01'",
       "NULL",
       "NULL",
       {"28022024", "01032024", "", ""},
       2},
      {"time of day cut from the day count",
       "'2024-03-01 12:00:00'",
       "'2024-03-03 00:00:00'",
       "NULL",
       "NULL",
       {"01032024", "03032024", "", ""},
       1},
  };
  for (const ProfilCase& c : cases) {
    SCOPED_TRACE(c.name);
    Exec("delete from G2006DatDnlLst");
    Exec(std::string("insert into G2006DatDnlLst (DdlNam, DdlTyp, DdlDtv, DdlDtb, DdlUzv, DdlUzb, "
                     "DdlZag) values ('P1', 5, ") +
         c.from + ", " + c.to + ", " + c.startTime + ", " + c.endTime + ", 3)");
    // Outputs start as "junk" and -7 so the checks show that the call set every one of them.
    std::vector<std::string> out(4, "junk");
    int32_t days = -7, mode = -7;
    EXPECT_EQ(SQL_Select_Profil(ctx_, "P1", 5, out[0], out[1], out[2], out[3], days, mode), 0);
    EXPECT_EQ(out, c.expected);
    EXPECT_EQ(days, c.dayCount);
    EXPECT_EQ(mode, 3);
  }

  // No row: everything empty and 0.
  std::vector<std::string> out(4, "junk");
  int32_t days = -7, mode = -7;
  // With no row every output is still overwritten with empty text and 0, unlike Restlaufzeit,
  // which leaves its outputs alone.
  EXPECT_EQ(SQL_Select_Profil(ctx_, "P1", 6, out[0], out[1], out[2], out[3], days, mode),
            kSqlNoData);
  EXPECT_EQ(out, std::vector<std::string>(4, ""));
  EXPECT_EQ(days, 0);
  EXPECT_EQ(mode, 0);
  // A name longer than any column finds nothing and harms nothing.
  EXPECT_EQ(
      SQL_Select_Profil(ctx_, std::string(300, 'P'), 5, out[0], out[1], out[2], out[3], days, mode),
      kSqlNoData);
}

TEST_P(ListsTest, TimesWithoutADate) {
  if (IsPostgres()) GTEST_SKIP() << "timestamp columns always hold a date";
  // A time stored without a date still gives its HHMM digits, seconds dropped.
  Exec(
      "insert into G2006DatDnlLst (DdlNam, DdlTyp, DdlDtv, DdlDtb, DdlUzv, DdlUzb, DdlZag) "
      "values ('P1', 5, '2024-03-01', NULL, '07:05:00', '19:45:59', 1)");
  std::vector<std::string> out(4);
  int32_t days = 0, mode = 0;
  EXPECT_EQ(SQL_Select_Profil(ctx_, "P1", 5, out[0], out[1], out[2], out[3], days, mode), 0);
  EXPECT_EQ(out, (std::vector<std::string>{"01032024", "", "0705", "1945"}));
}

struct RestCase {
  const char* name;
  int from;
  std::optional<int> to;  // days from today; nullopt: open-ended
  int code;
  int dayCount;
};

// An entry counts only when it started before today and ends today or later, or is open-ended;
// starting today is not enough. The count runs from yesterday to the end: ending in 5 days gives
// 6, ending today gives 1, and an open end gives 0.
TEST_P(ListsTest, RestlaufzeitOnlyForEntriesValidToday) {
  const RestCase cases[] = {
      {"running", -10, 5, 0, 6},
      {"open-ended", -1, std::nullopt, 0, 0},
      {"ends today", -400, 0, 0, 1},
      {"ended yesterday", -400, -1, kSqlNoData, 0},
      {"valid from today", 0, 30, kSqlNoData, 0},
      {"starts tomorrow", 1, 30, kSqlNoData, 0},
  };
  for (const RestCase& c : cases) {
    SCOPED_TRACE(c.name);
    Exec("delete from G2006DatDnlLst");
    AddEntry("P1", 5, "T1", "f", Day(c.from), c.to ? Day(*c.to) : "NULL");
    // Seeded to show that a call finding nothing leaves both outputs untouched.
    std::string yesterday = "untouched";
    int32_t days = -7;
    EXPECT_EQ(SQL_Select_Restlaufzeit(ctx_, "P1", 5, yesterday, days), c.code);
    if (c.code == 0) {
      EXPECT_EQ(yesterday, Digits(-1));
      EXPECT_EQ(days, c.dayCount);
    } else {
      EXPECT_EQ(yesterday, "untouched");
      EXPECT_EQ(days, -7);
    }
    // The window itself is there whenever the entry is.
    std::string a, b, t1, t2;
    int32_t n = 0, mode = 0;
    // Profil has no condition on today, so it finds the entry in every case.
    EXPECT_EQ(SQL_Select_Profil(ctx_, "P1", 5, a, b, t1, t2, n, mode), 0);
  }
}

// A design is an entry of the terminal whose file name and type have a file row and which has not
// ended. It must also be open-ended or have a window longer than 731 days: 732 days is listed, 731
// is not. Types 1 and 8 are left out, as are a finished entry, another terminal and a missing file
// row.
TEST_P(ListsTest, DesignsAreLongRunningEntriesOfTheTerminal) {
  const std::string longName(60, 'N');
  const std::string longText(150, 'x');
  AddFile("f.htm", 2, "kunde");
  AddFile("f.htm", 3, "intern");
  AddFile("f.htm", 4, "extern");
  AddFile("f.htm", 5, "willkommen");
  AddFile("f.htm", 6, longText);
  AddFile("f.htm", 7, "ticker");
  AddFile("f.htm", 1, "programm");
  AddFile("f.htm", 8, "andere");
  AddEntry("open", 7, "T1", "f.htm", Day(-5), "NULL");
  AddEntry("732 days", 3, "T1", "f.htm", Day(-100), Day(632));
  AddEntry("731 days", 4, "T1", "f.htm", Day(-100), Day(631));
  AddEntry("ends today", 2, "T1", "f.htm", Day(-800), Day(0));
  AddEntry("ended yesterday", 5, "T1", "f.htm", Day(-800), Day(-1));
  AddEntry(longName, 6, "T1", "f.htm", Day(1), "NULL");
  AddEntry("type 1", 1, "T1", "f.htm", Day(-5), "NULL");
  AddEntry("type 8", 8, "T1", "f.htm", Day(-5), "NULL");
  AddEntry("other terminal", 5, "T2", "f.htm", Day(-5), "NULL");
  AddEntry("no file row", 5, "T1", "g.htm", Day(-5), "NULL");

  // Rows come in type order. The entry starting tomorrow is listed. A profile name is cut to 50
  // characters and a file text to 99.
  std::vector<Design> expected = {{2, "ends today", "kunde"},
                                  {3, "732 days", "intern"},
                                  {6, longName.substr(0, 50), longText.substr(0, 99)},
                                  {7, "open", "ticker"}};
  EXPECT_EQ(Designs("T1"), expected);

  // Past the end the cursor keeps answering 1403; once closed it is not there at all.
  ASSERT_EQ(SQL_Open_Dnllst(ctx_, "T2"), 0);
  int16_t typ = 0;
  std::string profile, fileText;
  EXPECT_EQ(SQL_Fetch_Dnllst(ctx_, typ, profile, fileText), 0);
  EXPECT_EQ(SQL_Fetch_Dnllst(ctx_, typ, profile, fileText), kSqlNoData);
  EXPECT_EQ(SQL_Fetch_Dnllst(ctx_, typ, profile, fileText), kSqlNoData);
  EXPECT_EQ(SQL_Close_Dnllst(ctx_), 0);
  // After the close, fetch and close both answer kSqlCursorNotOpen instead of touching a cursor.
  EXPECT_EQ(SQL_Fetch_Dnllst(ctx_, typ, profile, fileText), kSqlCursorNotOpen);
  EXPECT_EQ(SQL_Close_Dnllst(ctx_), kSqlCursorNotOpen);
}

TEST_P(ListsTest, TextsInSequenceWhole) {
  // Windows-1252 bytes go in and come out unchanged, whatever the database's own encoding.
  const std::string umlauts =
      "Gr\xFC\xDF"
      "e an \xC4nne";
  // Exactly 4,000 bytes, which must come back whole.
  const std::string longText = umlauts + std::string(4000 - umlauts.size(), 'x');
  AddText("L1", 5, 3, "dritte", "right");
  AddText("L1", 5, 1, longText, std::string(50, 'a'));
  AddText("L1", 5, 2, umlauts, "center");
  AddText("L1", 6, 1, "andere Art", "left");
  AddText("L2", 5, 1, "andere Liste", "left");
  // Only rows of list L1 and type 5, in sequence order whatever the insert order. Each text and
  // the 50-character alignment come back whole, and sequences come as decimal text.
  EXPECT_EQ(Texts("L1", 5), (std::vector<TextRow>{{"1", longText, std::string(50, 'a')},
                                                  {"2", umlauts, "center"},
                                                  {"3", "dritte", "right"}}));
  // An unknown list gives no rows and still ends with kSqlNoData.
  EXPECT_EQ(Texts("L3", 5), std::vector<TextRow>{});
}

TEST_P(ListsTest, CursorRowsSurviveCommitsBetweenFetches) {
  // A terminal row for SQL_Update_TrmStatus to change between the two fetches.
  Exec("insert into KVR1140TRM (TrmNam, TrmDac) values ('T1', 0)");
  AddText("L1", 5, 1, "eins", "left");
  AddText("L1", 5, 2, "zwei", "left");
  ASSERT_EQ(SQL_Open_Txtlst(ctx_, "L1", 5), 0);
  std::string seq, text, alignment;
  EXPECT_EQ(SQL_Fetch_Txtlst(ctx_, seq, text, alignment), 0);
  // The status update between fetches must not end the open cursor: the next fetch still gives the
  // second row.
  EXPECT_EQ(SQL_Update_TrmStatus(ctx_, "T1", "20240501120000", 0, 50), 0);
  EXPECT_EQ(SQL_Fetch_Txtlst(ctx_, seq, text, alignment), 0);
  EXPECT_EQ(text, "zwei");
  // Opening again starts from the first row.
  ASSERT_EQ(SQL_Open_Txtlst(ctx_, "L1", 5), 0);
  EXPECT_EQ(SQL_Fetch_Txtlst(ctx_, seq, text, alignment), 0);
  EXPECT_EQ(text, "eins");
  EXPECT_EQ(SQL_Close_Txtlst(ctx_), 0);
}

TEST_P(ListsTest, TerminalNamesAreEveryRowInNameOrderExactlyAsStored) {
  // The "stale" entry shows that the call replaces the vector instead of appending to it.
  std::vector<std::string> names = {"stale"};
  ASSERT_EQ(SQL_Select_TerminalNames(ctx_, names), 0);
  EXPECT_EQ(names, std::vector<std::string>{});
  // Trailing blanks and a long name are theirs: trimmed or cut, each would be another
  // terminal's name ("T10", the first characters). The table's column holds 255 characters on
  // PostgreSQL; SQLite's holds any text, here one longer than a run takes, read in parts.
  const std::string longName =
      IsPostgres() ? std::string(254, 'L') + "!" : std::string(3000, 'L') + "-and-more";
  for (const std::string& name : {std::string("T2"), std::string("127.0.0.9"), std::string("T10 "),
                                   std::string("T10"), longName}) {
    Exec("insert into KVR1140TRM (TrmNam, TrmDac) values ('" + name + "', 0)");
  }
  ASSERT_EQ(SQL_Select_TerminalNames(ctx_, names), 0);
  // Names come back in byte order: digits before capitals, and "T10" before "T10 " before "T2".
  EXPECT_EQ(names, (std::vector<std::string>{"127.0.0.9", longName, "T10", "T10 ", "T2"}));
}

// Rows of two tenants and rows without tenant columns; what each pair of keys finds.
struct TenantFormCase {
  const char* liz;
  const char* mnd;
  std::vector<std::string> profiles;  // found by SQL_Select_Profil, in the order P1..P4
  std::vector<std::string> designs;   // profile names of the design cursor
  std::vector<std::string> texts;     // texts of list P1
};

TEST_P(ListsTest, TenantKeysChooseTheTenantForms) {
  AddFile("f.htm", 5, "a", "'M1'");
  AddFile("g.htm", 6, "b", "'M2'");
  AddFile("h.htm", 7, "c", "NULL");
  AddFile("i.htm", 4, "d", "''");
  AddEntry("P1", 5, "T1", "f.htm", Day(-5), "NULL", "'L1', 'M1'");
  AddEntry("P2", 6, "T1", "g.htm", Day(-5), "NULL", "'L1', 'M2'");
  AddEntry("P3", 7, "T1", "h.htm", Day(-5), "NULL", "NULL, NULL");
  AddEntry("P4", 4, "T1", "i.htm", Day(-5), "NULL", "'L1', ''");
  AddText("P1", 5, 1, "m1", "left", "'L1', 'M1'");
  AddText("P1", 5, 2, "m2", "left", "'L1', 'M2'");
  AddText("P1", 5, 3, "none", "left", "NULL, NULL");
  AddText("P1", 5, 4, "empty", "left", "'L1', ''");

  // With tenantLiz empty the tenant columns are ignored, whatever tenantMnd holds, and designs
  // come in type order: P4, P1, P2, P3. With both keys set, only rows holding both keys are found,
  // so rows with NULL tenant columns drop out.
  const TenantFormCase cases[] = {
      {"", "", {"P1", "P2", "P3", "P4"}, {"P4", "P1", "P2", "P3"}, {"m1", "m2", "none", "empty"}},
      {"", "M1", {"P1", "P2", "P3", "P4"}, {"P4", "P1", "P2", "P3"}, {"m1", "m2", "none", "empty"}},
      {"L1", "M1", {"P1"}, {"P1"}, {"m1"}},
      {"L1", "M2", {"P2"}, {"P2"}, {"m2"}},
      // An empty key is NULL, as in the installation's database, and equals nothing.
      {"L1", "", {}, {}, {}},
      {"L2", "M1", {}, {}, {}},
  };
  const struct {
    const char* name;
    int16_t typ;
  } profiles[] = {{"P1", 5}, {"P2", 6}, {"P3", 7}, {"P4", 4}};
  for (const TenantFormCase& c : cases) {
    SCOPED_TRACE(std::string("tenantLiz '") + c.liz + "', tenantMnd '" + c.mnd + "'");
    // The keys live on the context, and each call reads them at the moment it is made.
    ctx_.tenantLiz = c.liz;
    ctx_.tenantMnd = c.mnd;
    std::vector<std::string> found;
    for (const auto& p : profiles) {
      std::string a, b, t1, t2, yesterday;
      int32_t n = 0, mode = 0;
      int code = SQL_Select_Profil(ctx_, p.name, p.typ, a, b, t1, t2, n, mode);
      // Every entry here runs open-ended from five days back, so Restlaufzeit must find exactly
      // the rows Profil finds.
      EXPECT_EQ(SQL_Select_Restlaufzeit(ctx_, p.name, p.typ, yesterday, n), code) << p.name;
      if (code == 0) found.push_back(p.name);
    }
    EXPECT_EQ(found, c.profiles);
    std::vector<std::string> designs;
    for (const Design& d : Designs("T1")) designs.push_back(d.profile);
    EXPECT_EQ(designs, c.designs);
    std::vector<std::string> texts;
    for (const TextRow& r : Texts("P1", 5)) texts.push_back(r.text);
    EXPECT_EQ(texts, c.texts);
  }
}

TEST_P(ListsTest, EveryCursorCallChoosesItsFormAnew) {
  AddText("L1", 5, 1, "plain", "left");
  ASSERT_EQ(SQL_Open_Txtlst(ctx_, "L1", 5), 0);  // the plain cursor
  ctx_.tenantLiz = "L1";
  std::string seq, text, alignment;
  // With tenantLiz set, fetch and close look for the tenant form's cursor, which was never opened.
  EXPECT_EQ(SQL_Fetch_Txtlst(ctx_, seq, text, alignment), kSqlCursorNotOpen);
  EXPECT_EQ(SQL_Close_Txtlst(ctx_), kSqlCursorNotOpen);
  ctx_.tenantLiz.clear();
  // Clearing the key again reaches the plain cursor, still open and still at its first row.
  EXPECT_EQ(SQL_Fetch_Txtlst(ctx_, seq, text, alignment), 0);
  EXPECT_EQ(text, "plain");
  EXPECT_EQ(SQL_Close_Txtlst(ctx_), 0);
}

}  // namespace
}  // namespace kestrov
