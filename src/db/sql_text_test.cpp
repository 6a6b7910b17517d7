// The statement texts and their conversion for ODBC, the schema-name check, blank trimming, and
// what every function does without a session. No database needed.
#include "db/sql_text.h"

#include <build_settings.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "db/dialect.h"
#include "db/kestrov_sql.h"
#include "db/sql_hlp.h"
#include "db/sql_session.h"

namespace kestrov {
namespace {

// The installation's statement texts, copied literally; a change to the table must show here.
const struct {
  // Each entry pairs a Statement with the Oracle text it must produce, character for character,
  // blanks and parentheses included.
  Statement statement;
  const char* text;
} kInstallationTexts[] = {
    {Statement::kUpdateTrmStart,
     "update KAVRIMON.KVR1140TRM  set "
     "TrmDtd=:b0,TrmDbe=:b1,TrmDnm=:b2,TrmDtp=:b3,TrmDst=null ,TrmDpg=0,TrmDac=1 where "
     "TrmNam=:b4"},
    {Statement::kUpdateTrmStatus,
     "update KAVRIMON.KVR1140TRM  set TrmDtd=:b0,TrmDst=:b1,TrmDpg=:b2 where TrmNam=:b3"},
    {Statement::kUpdateTrmEnde,
     "update KAVRIMON.KVR1140TRM  set TrmDtd=:b0,TrmDac=0 where TrmNam=:b1"},
    {Statement::kSelectProfil,
     "select TO_CHAR(DdlDtv,'DD.MM.YYYY') ,TO_CHAR(DdlDtb,'DD.MM.YYYY') "
     ",TO_CHAR(DdlUzv,'HH24:MI:SS') ,TO_CHAR(DdlUzb,'HH24:MI:SS') ,(DdlDtb-DdlDtv) ,DdlZag "
     "into :b0:b1,:b2:b3,:b4:b5,:b6:b7,:b8:b9,:b10:b11  from KAVRIMON.G2006DatDnlLst where "
     "(DdlNam=:b12 and DdlTyp=:b13)"},
    {Statement::kSelectProfilTenant,
     "select TO_CHAR(DdlDtv,'DD.MM.YYYY') ,TO_CHAR(DdlDtb,'DD.MM.YYYY') "
     ",TO_CHAR(DdlUzv,'HH24:MI:SS') ,TO_CHAR(DdlUzb,'HH24:MI:SS') ,(DdlDtb-DdlDtv) ,DdlZag "
     "into :b0:b1,:b2:b3,:b4:b5,:b6:b7,:b8:b9,:b10:b11  from KAVRIMON.G2006DatDnlLst where "
     "(((DdlNam=:b12 and DdlTyp=:b13) and DdlLiz=:b14) and DdlMnd=:b15)"},
    {Statement::kSelectRestlaufzeit,
     "select TO_CHAR((sysdate-1),'DDMMYYYY') ,(DdlDtb-to_date((sysdate-1))) into "
     ":b0:b1,:b2:b3  from KAVRIMON.G2006DatDnlLst where (((DdlNam=:b4 and DdlTyp=:b5) and "
     "DdlDtv<to_date(sysdate)) and (DdlDtb>=to_date(sysdate) or DdlDtb is null ))"},
    {Statement::kSelectRestlaufzeitTenant,
     "select TO_CHAR((sysdate-1),'DDMMYYYY') ,(DdlDtb-to_date((sysdate-1))) into "
     ":b0:b1,:b2:b3  from KAVRIMON.G2006DatDnlLst where (((((DdlNam=:b4 and DdlTyp=:b5) and "
     "DdlDtv<to_date(sysdate)) and (DdlDtb>=to_date(sysdate) or DdlDtb is null )) and "
     "DdlLiz=:b6) and DdlMnd=:b7)"},
    {Statement::kOpenDnllst,
     "select DdlTyp ,DdlNam ,TrdTxt ,DdlDnm ,DdlDtb  from KAVRIMON.G2006DatDnlLst "
     ",KAVRIMON.O2006TrmDatei where ((((((DdlTyp>1 and DdlTyp<8) and (DdlDtb is null  or "
     "(DdlDtb-ddlDtv)>731)) and (DdlDtb>=to_date(sysdate) or DdlDtb is null )) and "
     "DdlTrm=:b0) and TrdNam=DdlDnm) and TrdTyp=DdlTyp) order by DdlTrm,DdlTyp"},
    {Statement::kOpenDnllstTenant,
     "select DdlTyp ,DdlNam ,TrdTxt ,DdlDnm ,DdlDtb  from KAVRIMON.G2006DatDnlLst "
     ",KAVRIMON.O2006TrmDatei where (((((((((DdlTyp>1 and DdlTyp<8) and (DdlDtb is null  or "
     "(DdlDtb-ddlDtv)>731)) and (DdlDtb>=to_date(sysdate) or DdlDtb is null )) and "
     "DdlTrm=:b0) and TrdNam=DdlDnm) and TrdTyp=DdlTyp) and DdlLiz=:b1) and DdlMnd=:b2) and "
     "DdlMnd=TrdMnd) order by DdlTrm,DdlTyp"},
    {Statement::kOpenTxtlst,
     "select TxtLfd ,TxtTxt ,TxtAus  from KAVRIMON.G2006TxtDnlLst where (TxtNam=:b0 and "
     "TxtTyp=:b1) order by TxtLfd"},
    {Statement::kOpenTxtlstTenant,
     "select TxtLfd ,TxtTxt ,TxtAus  from KAVRIMON.G2006TxtDnlLst where (((TxtNam=:b0 and "
     "TxtTyp=:b1) and TxtLiz=:b2) and TxtMnd=:b3) order by TxtLfd"},
    {Statement::kVersionQueryHead,
     "select distinct LizVer into :b0:b1  from KAVRIMON.KVR110LIZ where "},
    {Statement::kSelectTenantKeys,
     "select TrmLiz ,TrmMnd into :b0:b1,:b2:b3  from KAVRIMON.KVR1140TRM where TrmNam=:b4"},
    // The fleet runner's terminals, written in the same notation.
    {Statement::kSelectTerminalNames,
     "select TrmNam into :b0:b1  from KAVRIMON.KVR1140TRM order by TrmNam"},
    // kestrov-fleet status: every row, and a busy row that nobody serves ended.
    {Statement::kSelectTerminalStates,
     "select TrmNam ,TrmDac ,TrmDtp ,TrmDst ,TrmDbe ,TrmDtd into "
     ":b0:b1,:b2:b3,:b4:b5,:b6:b7,:b8:b9,:b10:b11  from KAVRIMON.KVR1140TRM order by TrmNam"},
    {Statement::kUpdateTrmStale,
     "update KAVRIMON.KVR1140TRM  set TrmDtd=:b0,TrmDst=:b1,TrmDac=0 where (TrmNam=:b2 and "
     "TrmDac=1)"},
};

// Compares every Oracle text literally, then requires as many entries as Statement has values, so
// a statement added to the enum without an entry here fails the count check.
TEST(DialectTest, OracleTextsAreTheInstallationsTexts) {
  for (const auto& entry : kInstallationTexts) {
    EXPECT_EQ(StatementText(Dialect::kOracle, entry.statement), entry.text);
  }
  // std::size counts the entries of the table above; Statement::kCount is the number of statements
  // the enum declares.
  EXPECT_EQ(std::size(kInstallationTexts), static_cast<size_t>(Statement::kCount));
}

// Rebuilds the version query's where clause from the five configured product prefixes, each as
// "LizPrd like 'prefix%'", or-ed pairwise from the left: ((((c0 or c1) or c2) or c3) or c4).
TEST(DialectTest, VersionQueryNestsTheProductConditionsFromTheLeft) {
  std::string expected = "select distinct LizVer into :b0:b1  from KAVRIMON.KVR110LIZ where ";
  std::string condition[5];
  for (int i = 0; i < 5; ++i)
    condition[i] = std::string("LizPrd like '") + settings::kProductPrefixes[i] + "%'";
  expected += "((((" + condition[0] + " or " + condition[1] + ") or " + condition[2] + ") or " +
              condition[3] + ") or " + condition[4] + ")";
  EXPECT_EQ(VersionQueryText(Dialect::kOracle), expected);
}

// For PostgreSQL and SQLite, each statement must bind the same placeholder numbers as its Oracle
// text. Both lists are sorted first because ToOdbcText records numbers in marker order, and a
// dialect may place its conditions differently.
TEST(DialectTest, EveryDialectBindsTheSameInputs) {
  for (Dialect dialect : {Dialect::kPostgreSql, Dialect::kSqlite}) {
    for (size_t i = 0; i < static_cast<size_t>(Statement::kCount); ++i) {
      Statement statement = static_cast<Statement>(i);
      SCOPED_TRACE(StatementText(dialect, statement));
      std::vector<int> oracle = ToOdbcText(StatementText(Dialect::kOracle, statement)).placeholders;
      OdbcText odbc = ToOdbcText(StatementText(dialect, statement));
      std::sort(oracle.begin(), oracle.end());
      std::vector<int> other = odbc.placeholders;
      std::sort(other.begin(), other.end());
      EXPECT_EQ(other, oracle);
      // ToOdbcText leaves a ":b" without digits untouched, so any trace of one here means a
      // placeholder that would reach the driver unconverted.
      EXPECT_EQ(odbc.text.find(":b"), std::string::npos);
      // A " into " that is not followed by a placeholder list survives conversion, so these
      // dialects' texts may not use the word in that spacing at all.
      EXPECT_EQ(odbc.text.find(" into "), std::string::npos);
    }
  }
  // Only SQLite's tables live outside the KAVRIMON schema.
  for (size_t i = 0; i < static_cast<size_t>(Statement::kCount); ++i) {
    // The SQLite texts must name no KAVRIMON schema anywhere.
    EXPECT_EQ(StatementText(Dialect::kSqlite, static_cast<Statement>(i)).find("KAVRIMON"),
              std::string::npos);
  }
}

// The database's lock on a terminal: one key for every spelling of a name's case, distinct keys
// for distinct names, in the range each database's lock takes; no lock where the database has
// none.
TEST(DialectTest, TerminalLockKeysAndTexts) {
  // A pair of names and whether their lock keys must match. The first pair shows that case is
  // folded; "a" against "A " shows that a trailing blank still makes a distinct name.
  const struct {
    const char* a;
    const char* b;
    bool same;
  } names[] = {{"kasse-04", "KASSE-04", true},
               {"127.0.0.1", "127.0.0.1", true},
               {"kasse-04", "kasse-05", false},
               {"a", "A ", false},
               {"127.0.0.1", "127.0.0.2", false}};
  // Only PostgreSQL and Oracle have terminal locks. Each must give both statements, and tryLock
  // takes exactly one input, :b0.
  for (Dialect dialect : {Dialect::kPostgreSql, Dialect::kOracle}) {
    for (const auto& c : names) {
      SCOPED_TRACE(std::string(c.a) + " / " + c.b);
      EXPECT_EQ(TerminalLockKey(dialect, c.a) == TerminalLockKey(dialect, c.b), c.same);
    }
    EXPECT_FALSE(TerminalLockStatements(dialect).tryLock.empty());
    EXPECT_FALSE(TerminalLockStatements(dialect).unlock.empty());
    EXPECT_EQ(ToOdbcText(TerminalLockStatements(dialect).tryLock).placeholders,
              std::vector<int>{0});
  }
  // PostgreSQL takes a signed 64-bit key, Oracle a user lock id below 2^30.
  const long long pg = std::stoll(TerminalLockKey(Dialect::kPostgreSql, "kasse-04"));
  const unsigned long long oracle = std::stoull(TerminalLockKey(Dialect::kOracle, "kasse-04"));
  EXPECT_LT(oracle, 1073741824ULL);
  // The Oracle key must equal the PostgreSQL key's 64-bit pattern taken modulo 2^30. For example,
  // a PostgreSQL key of -1 is 2^64-1 as unsigned, and modulo 2^30 that gives 1073741823.
  EXPECT_EQ(static_cast<unsigned long long>(pg) % 1073741824ULL, oracle);
  // SQLite has no such lock, so both of its statements are empty.
  EXPECT_TRUE(TerminalLockStatements(Dialect::kSqlite).tryLock.empty());
  EXPECT_TRUE(TerminalLockStatements(Dialect::kSqlite).unlock.empty());
}

// Traces ToOdbcText. In the first case, "into :b0:b1,:b2:b3" is removed up to the two blanks
// before "from". The blank before "into" and those two remain, which gives three blanks, and only
// the inputs 4 and 5 are recorded.
TEST(SqlTextTest, IntoClauseGoesAndPlaceholdersBecomeMarkers) {
  const struct {
    const char* text;
    const char* odbc;
    // These are the numbers of the converted inputs in marker order, not sorted: ":b7 ... :b3"
    // gives {7, 3}.
    std::vector<int> placeholders;
  } cases[] = {
      {"select a ,b into :b0:b1,:b2:b3  from T where (x=:b4 and y=:b5)",
       "select a ,b   from T where (x=? and y=?)",
       {4, 5}},
      {"select TrmLiz ,TrmMnd into :b0:b1,:b2:b3  from KAVRIMON.KVR1140TRM where TrmNam=:b4",
       "select TrmLiz ,TrmMnd   from KAVRIMON.KVR1140TRM where TrmNam=?",
       {4}},
      {"update T  set a=:b0,b=:b1 where c=:b2", "update T  set a=?,b=? where c=?", {0, 1, 2}},
      {"select x from T where a=:b7 and b=:b3", "select x from T where a=? and b=?", {7, 3}},
      {"select TO_CHAR(d,'HH24:MI:SS') ,x INTO :b0:b1  from T",
       "select TO_CHAR(d,'HH24:MI:SS') ,x   from T",
       {}},
      {"select ':b1 into :b2' from T where a=:b10", "select ':b1 into :b2' from T where a=?", {10}},
      {"select Pinto ,intox from T where a=:b0", "select Pinto ,intox from T where a=?", {0}},
      {"insert into T values (:b0)", "insert into T values (?)", {0}},
      {"select a::integer from T", "select a::integer from T", {}},
      {"select x from T where a=:b", "select x from T where a=:b", {}},
  };
  // The remaining cases pin the edges. Quoted text stays as it is, "Pinto" and "intox" are not the
  // word into, "insert into T" keeps its into because no placeholder follows, "::" is no
  // placeholder, and a ":b" at the very end lacks digits and stays.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    OdbcText odbc = ToOdbcText(c.text);
    EXPECT_EQ(odbc.text, c.odbc);
    EXPECT_EQ(odbc.placeholders, c.placeholders);
  }
}

// Letters, digits, '_', '$' and '#' pass, even with a leading digit. An empty name, blanks, tabs,
// dots, semicolons, quotes, hyphens, comment marks and a non-ASCII byte are all rejected.
TEST(DialectTest, OnlyPlainIdentifiersAreSchemaNames) {
  for (const char* good : {"KAVRIMON", "kavrimon", "K", "KAV_2", "A$B#C", "1ABC"})
    EXPECT_TRUE(IsPlainIdentifier(good)) << good;
  for (const char* bad : {"", " KAV", "KAV ", "KAV.X", "KAV;DROP", "KAV'X", "KAV\"X", "KAV-X",
                          "KAV\tX", "KAV\xC4X", "KAV/*X*/"})
    EXPECT_FALSE(IsPlainIdentifier(bad)) << bad;
}

// The driver's DBMS name picks the dialect; an unknown or empty name makes the call return false.
TEST(DialectTest, DialectFromTheDriversDbmsName) {
  Dialect dialect = Dialect::kOracle;
  EXPECT_TRUE(DialectFromDbmsName("PostgreSQL", dialect));
  EXPECT_EQ(dialect, Dialect::kPostgreSql);
  EXPECT_TRUE(DialectFromDbmsName("SQLite", dialect));
  EXPECT_EQ(dialect, Dialect::kSqlite);
  EXPECT_TRUE(DialectFromDbmsName("ORACLE", dialect));
  EXPECT_EQ(dialect, Dialect::kOracle);
  EXPECT_FALSE(DialectFromDbmsName("Microsoft SQL Server", dialect));
  EXPECT_FALSE(DialectFromDbmsName("", dialect));
}

// RTrim changes its argument in place and returns the result. Only trailing blanks and tabs go, so
// leading blanks, inner blanks and a trailing newline stay.
TEST(RTrimTest, RemovesTrailingBlanksAndTabsOnly) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {{"AB \t ", "AB"}, {"   ", ""}, {"", ""},        {"  AB", "  AB"},
               {"A B", "A B"},   {"\t", ""},  {"AB\n", "AB\n"}};
  for (const auto& c : cases) {
    std::string text = c.in;
    EXPECT_EQ(RTrim(text), c.out);
    EXPECT_EQ(text, c.out);
  }
}

// With ctx.db unset, every statement call returns kSqlNotConnected. The checks after each call pin
// what happens to its outputs in that case.
TEST(NoSessionTest, EveryStatementReportsTheMissingSession) {
  RunContext ctx;
  ctx.tenantLiz = "L1";
  ctx.tenantMnd = "M1";
  EXPECT_EQ(SQL_Update_TrmStart(ctx, "T", "20240101000000", "u", "f", 1), kSqlNotConnected);
  EXPECT_EQ(SQL_Update_TrmStatus(ctx, "T", "20240101000000", 0, 0), kSqlNotConnected);
  EXPECT_EQ(SQL_Update_TrmEnde(ctx, "T", "20240101000000"), kSqlNotConnected);
  // A commit without a session has nothing to end and reports 0.
  EXPECT_EQ(SQL_Commit(ctx), 0);

  std::string a = "x", b = "x", c = "x", d = "x";
  int32_t n = 5, m = 5;
  EXPECT_EQ(SQL_Select_Profil(ctx, "P", 5, a, b, c, d, n, m), kSqlNotConnected);
  // The profile select empties all four texts and zeroes both numbers before it fails.
  EXPECT_EQ(a + b + c + d, "");
  EXPECT_EQ(n + m, 0);
  a = "keep";
  n = 5;
  // Unlike the profile select, this select leaves its outputs exactly as the caller set them.
  EXPECT_EQ(SQL_Select_Restlaufzeit(ctx, "P", 5, a, n), kSqlNotConnected);
  EXPECT_EQ(a, "keep");
  EXPECT_EQ(n, 5);

  int16_t typ = 3;
  EXPECT_EQ(SQL_Open_Dnllst(ctx, "T"), kSqlNotConnected);
  EXPECT_EQ(SQL_Fetch_Dnllst(ctx, typ, a, b), kSqlNotConnected);
  // A failed Dnllst fetch resets its type to 0 and empties both texts.
  EXPECT_EQ(typ, 0);
  EXPECT_EQ(a + b, "");
  EXPECT_EQ(SQL_Close_Dnllst(ctx), kSqlNotConnected);
  EXPECT_EQ(SQL_Open_Txtlst(ctx, "P", 5), kSqlNotConnected);
  EXPECT_EQ(SQL_Fetch_Txtlst(ctx, a, b, c), kSqlNotConnected);
  // The first Txtlst output is expected to be "0" after a failed fetch, not empty.
  EXPECT_EQ(a, "0");
  EXPECT_EQ(SQL_Close_Txtlst(ctx), kSqlNotConnected);

  EXPECT_EQ(SQL_Select_Mandant(ctx, "T"), kSqlNotConnected);
  // The tenant select clears both tenant keys even though it never reached a database.
  EXPECT_EQ(ctx.tenantLiz + ctx.tenantMnd, "");
}

// A schema name with a blank is refused with kSqlBadSchemaName before any driver call. The plain
// name gets as far as the driver manager, which fails on the nonexistent data source with
// kSqlDriverError. After both calls ctx.db must still be null.
TEST(NoSessionTest, BadSchemaNameFailsBeforeAnyConnect) {
  // No such data source: a login attempt would fail with the driver manager's error instead.
  RunContext ctx;
  EXPECT_EQ(SQL_Connect(ctx, "u", "p", "kestrov_no_such_source", "KAV RIMON"), kSqlBadSchemaName);
  EXPECT_EQ(SQL_Connect(ctx, "u", "p", "kestrov_no_such_source", "KAVRIMON"), kSqlDriverError);
  EXPECT_EQ(ctx.db, nullptr);
}

}  // namespace
}  // namespace kestrov
