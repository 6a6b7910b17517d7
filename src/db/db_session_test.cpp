// The session and the terminal's row against real databases: login and schema switch, what other
// sessions see of the start mark, status and end mark, bounded lock waits, the tenant keys.
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "db/db_test_fixture.h"
#include "db/kestrov_sql.h"
#include "db/sql_hlp.h"
#include "db/sql_session.h"

namespace kestrov {
namespace {

using SessionTest = DbTest;
KESTROV_INSTANTIATE_DB_TEST(SessionTest);

TEST_P(SessionTest, LoginSwitchesToAnExistingSchemaOnly) {
  EXPECT_EQ(Connect(ctx_), 0);
  EXPECT_NE(ctx_.db, nullptr);

  RunContext other;
  int code = Connect(other, "NOSUCHSCHEMA");
  if (IsPostgres()) {
    EXPECT_EQ(code, kSqlSchemaNotFound);
    EXPECT_EQ(other.db, nullptr);
  } else {
    EXPECT_EQ(code, 0) << "SQLite has no schemas";
  }
}

TEST_P(SessionTest, BadSchemaNameFailsBeforeTheDatabaseIsAsked) {
  // A login that the database would refuse: only a refusal proves that it was asked.
  std::string password = db_.password + "wrong";
  if (!IsPostgres()) {
    std::filesystem::remove(db_.database);  // the data source never creates the file
  }
  RunContext probe;
  int refused = SQL_Connect(probe, db_.user, password, db_.dsn, "KAVRIMON");
  ASSERT_LT(refused, 0);
  ASSERT_NE(refused, kSqlBadSchemaName);
  if (IsPostgres()) {
    EXPECT_EQ(refused, -101) << "psqlODBC's login failure";
  }

  for (const char* schema : {"", "KAV RIMON", "KAVRIMON;DROP TABLE X", "KAV'RIMON", "KAV-RIMON",
                             "KAV\"RIMON", "KAV\xC4RIMON", "KAVRIMON\n"}) {
    RunContext ctx;
    EXPECT_EQ(SQL_Connect(ctx, db_.user, password, db_.dsn, schema), kSqlBadSchemaName)
        << "schema \"" << schema << "\"";
    EXPECT_EQ(ctx.db, nullptr);
    EXPECT_EQ(DbDiagnosticText(SQL_LastDiagnostic(ctx)),
              "Schema-Name ist kein einfacher Bezeichner (A-Z, 0-9, _, $, #)");
  }
  RunContext plain;
  EXPECT_EQ(SQL_Connect(plain, db_.user, password, db_.dsn, "Kav_1$#"), refused);
}

// PostgreSQL (like Oracle) locks only the row, so the start mark waits for the first status
// write; SQLite would lock the whole database and commits it at once.
TEST_P(SessionTest, OthersSeeTheStartMarkWhenItsDialectCommitsIt) {
  Exec(
      "insert into KVR1140TRM (TrmNam, TrmDtd, TrmDst, TrmDpg, TrmDac) "
      "values ('T1', '19990101000000', 7, 100, 0)");
  ASSERT_EQ(Connect(ctx_), 0);
  const std::string user(50, 'u');
  const std::string file = "C:\\" + std::string(252, 'f');

  EXPECT_EQ(SQL_Update_TrmStart(ctx_, "T1", "20240501120000", user, file, 5), 0);
  if (IsPostgres()) {
    EXPECT_EQ(Value("select TrmDtd from KVR1140TRM where TrmNam='T1'"), "19990101000000");
    EXPECT_EQ(Value("select TrmDbe from KVR1140TRM where TrmNam='T1'"), "NULL");
  } else {
    EXPECT_EQ(Value("select TrmDtd from KVR1140TRM where TrmNam='T1'"), "20240501120000");
    EXPECT_EQ(Value("select TrmDbe from KVR1140TRM where TrmNam='T1'"), user);
    EXPECT_EQ(Value("select TrmDac from KVR1140TRM where TrmNam='T1'"), "1");
    // Nothing of the session is left open that would hold another writer back.
    EXPECT_EQ(observer_->Exec("insert into KVR1140TRM (TrmNam) values ('T9')"), "");
  }

  EXPECT_EQ(SQL_Update_TrmStatus(ctx_, "T1", "20240501120005", 530, 40), 0);
  EXPECT_EQ(Value("select TrmDtd from KVR1140TRM where TrmNam='T1'"), "20240501120005");
  EXPECT_EQ(Value("select TrmDbe from KVR1140TRM where TrmNam='T1'"), user);
  EXPECT_EQ(Value("select TrmDnm from KVR1140TRM where TrmNam='T1'"), file);
  EXPECT_EQ(Value("select TrmDtp from KVR1140TRM where TrmNam='T1'"), "5");
  EXPECT_EQ(Value("select TrmDst from KVR1140TRM where TrmNam='T1'"), "530");
  EXPECT_EQ(Value("select TrmDpg from KVR1140TRM where TrmNam='T1'"), "40");
  EXPECT_EQ(Value("select TrmDac from KVR1140TRM where TrmNam='T1'"), "1");

  EXPECT_EQ(SQL_Update_TrmEnde(ctx_, "T1", "20240501120009"), 0);
  EXPECT_EQ(Value("select TrmDac from KVR1140TRM where TrmNam='T1'"), "1");
  EXPECT_EQ(SQL_Commit(ctx_), 1);
  EXPECT_EQ(Value("select TrmDac from KVR1140TRM where TrmNam='T1'"), "0");
  EXPECT_EQ(Value("select TrmDtd from KVR1140TRM where TrmNam='T1'"), "20240501120009");

  // A start mark clears the status and the progress of the previous run.
  EXPECT_EQ(SQL_Update_TrmStart(ctx_, "T1", "20240502120000", "admin", "x.bin", 1), 0);
  EXPECT_EQ(SQL_Commit(ctx_), 1);
  EXPECT_EQ(Value("select TrmDst from KVR1140TRM where TrmNam='T1'"), "NULL");
  EXPECT_EQ(Value("select TrmDpg from KVR1140TRM where TrmNam='T1'"), "0");
  EXPECT_EQ(Value("select TrmDac from KVR1140TRM where TrmNam='T1'"), "1");
}

TEST_P(SessionTest, AnEarlyEndWritesTheEndMarkOnlyAfterACommittedWrite) {
  Exec("insert into KVR1140TRM (TrmNam, TrmDtd, TrmDac) values ('T1', '19990101000000', 0)");
  ASSERT_EQ(Connect(ctx_), 0);

  ASSERT_EQ(SQL_Update_TrmStart(ctx_, "T1", "20240501120000", "u", "f", 5), 0);
  if (!IsPostgres()) {
    // SQLite's start mark is committed at once, so an early end must close it at once.
    EXPECT_EQ(Value("select TrmDac from KVR1140TRM where TrmNam='T1'"), "1");
    EXPECT_TRUE(SQL_EndMarkIfCommitted(ctx_, "T1", "20240501120001"));
    EXPECT_EQ(Value("select TrmDac from KVR1140TRM where TrmNam='T1'"), "0");
    return;
  }
  // Nothing committed yet: the start mark stays private and is rolled back with the session.
  EXPECT_FALSE(SQL_EndMarkIfCommitted(ctx_, "T1", "20240501120001"));
  EXPECT_EQ(Value("select TrmDac from KVR1140TRM where TrmNam='T1'"), "0");

  // Once a write is visible to others, an early end must not leave the terminal busy.
  ASSERT_EQ(SQL_Update_TrmStatus(ctx_, "T1", "20240501120002", 0, 10), 0);
  EXPECT_EQ(Value("select TrmDac from KVR1140TRM where TrmNam='T1'"), "1");
  EXPECT_TRUE(SQL_EndMarkIfCommitted(ctx_, "T1", "20240501120003"));
  EXPECT_EQ(Value("select TrmDac from KVR1140TRM where TrmNam='T1'"), "0");
  EXPECT_EQ(Value("select TrmDtd from KVR1140TRM where TrmNam='T1'"), "20240501120003");
}

TEST_P(SessionTest, WritesForATerminalWithoutRow) {
  ASSERT_EQ(Connect(ctx_), 0);
  EXPECT_EQ(SQL_Update_TrmStart(ctx_, "NOSUCH", "20240501120000", "u", "f", 1), kSqlNoData);
  EXPECT_EQ(SQL_Update_TrmEnde(ctx_, "NOSUCH", "20240501120000"), kSqlNoData);
  // Updates that changed nothing hold no locks that would keep others from writing.
  EXPECT_EQ(observer_->Exec("insert into KVR1140TRM (TrmNam) values ('T9')"), "");
  EXPECT_EQ(SQL_Update_TrmStatus(ctx_, "NOSUCH", "20240501120000", 10061, 0), 0)
      << "the status write returns its commit's code";
}

// SQLite takes its limit from the data source; PostgreSQL from the session.
class LockTest : public DbTest {
 protected:
  LockTest() { sqliteLockTimeoutMs_ = 300; }
};
KESTROV_INSTANTIATE_DB_TEST(LockTest);

TEST_P(LockTest, AWriterWaitsForAnotherSessionOnlyWithinTheLimit) {
  Exec("insert into KVR1140TRM (TrmNam, TrmDac) values ('T1', 0)");
  ASSERT_EQ(Connect(ctx_), 0);
  RunContext second;
  ASSERT_EQ(Connect(second), 0);
  ASSERT_EQ(SqlSetLockTimeout(second, 300), 0);

  // An uncommitted write of the first session (the end mark, which every dialect leaves open).
  ASSERT_EQ(SQL_Update_TrmEnde(ctx_, "T1", "20240501120000"), 0);
  auto started = std::chrono::steady_clock::now();
  int blocked = SQL_Update_TrmStart(second, "T1", "20240501120001", "second", "f", 1);
  auto waited = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(blocked, IsPostgres() ? -1 : -5) << "psqlODBC: 55P03; SQLite: database is locked";
  EXPECT_LT(waited, std::chrono::seconds(4));

  // The failed statement leaves the second session usable, and the first can still commit.
  EXPECT_EQ(SQL_Update_TrmStatus(ctx_, "T1", "20240501120002", 0, 5), 0);
  EXPECT_EQ(SQL_Update_TrmStart(second, "T1", "20240501120003", "second", "f", 1), 0);
  EXPECT_EQ(SQL_Update_TrmStatus(second, "T1", "20240501120004", 0, 0), 0);
  EXPECT_EQ(Value("select TrmDbe from KVR1140TRM where TrmNam='T1'"), "second");
}

TEST_P(SessionTest, ReadsDoNotKeepOthersFromCommitting) {
  Exec("insert into KVR1140TRM (TrmNam, TrmDac) values ('T1', 0)");
  Exec("insert into KVR110LIZ (LizPrd, LizVer) values ('KVR1000', '05.09')");
  ASSERT_EQ(Connect(ctx_), 0);
  RunContext reader;
  ASSERT_EQ(Connect(reader), 0);
  ASSERT_EQ(SQL_Select_Mandant(reader, "T1"), 0);
  ASSERT_EQ(SQL_Open_Txtlst(reader, "none", 5), 0);

  ASSERT_EQ(SQL_Update_TrmStart(ctx_, "T1", "20240501120000", "writer", "f", 1), 0);
  EXPECT_EQ(SQL_Update_TrmStatus(ctx_, "T1", "20240501120001", 0, 0), 0);
  EXPECT_EQ(Value("select TrmDbe from KVR1140TRM where TrmNam='T1'"), "writer");
}

// SQL_Select_Mandant: the installation version decides whether the terminal's keys are read.
struct TenantCase {
  const char* name;
  std::vector<std::string> versionRows;  // inserts into KVR110LIZ (LizPrd, LizVer)
  const char* terminalRow;               // TrmLiz, TrmMnd of terminal T1; nullptr: no row
  int code;
  const char* liz;
  const char* mnd;
};

const TenantCase kTenantCases[] = {
    {"before 05.10", {"'KVR1000', '05.09'"}, "'AB', 'CD'", 0, "", ""},
    {"NULL version", {"'KVR2000', NULL"}, "'AB', 'CD'", 0, "", ""},
    {"no version row", {}, "'AB', 'CD'", kSqlNoData, "", ""},
    {"only other products", {"'ABC1', '06.00'"}, "'AB', 'CD'", kSqlNoData, "", ""},
    {"two versions",
     {"'KVR1000', '05.10'", "'KVR2000', '05.11'"},
     "'AB', 'CD'",
     kSqlTooManyRows,
     "",
     ""},
    {"same version twice",
     {"'KVR1000', '05.10'", "'KVR5000', '05.10'"},
     "'AB', 'CD'",
     0,
     "AB",
     "CD"},
    {"05.10 with row", {"'KVR3000', '05.10'"}, "'AB', 'CD'", 0, "AB", "CD"},
    {"padded keys", {"'KVR4000', '05.10'"}, "'AB   ', 'C    '", 0, "AB", "C"},
    {"05.10 without row", {"'KVR1000', '05.10'"}, nullptr, kSqlNoData, "", ""},
    {"NULL keys", {"'KVR1000', '05.10'"}, "NULL, NULL", 0, "", ""},
    {"5.10 is after 05.10", {"'KVR1000', '5.10'"}, "'L1', 'M1'", 0, "L1", "M1"},
    {"10.00", {"'KVR1000', '10.00'"}, "'L1', 'M1'", 0, "L1", "M1"},
};

TEST_P(SessionTest, TenantKeysFollowTheInstallationVersion) {
  ASSERT_EQ(Connect(ctx_), 0);
  for (const TenantCase& c : kTenantCases) {
    SCOPED_TRACE(c.name);
    Exec("delete from KVR110LIZ");
    Exec("delete from KVR1140TRM");
    for (const std::string& row : c.versionRows)
      Exec("insert into KVR110LIZ (LizPrd, LizVer) values (" + row + ")");
    if (c.terminalRow)
      Exec(std::string("insert into KVR1140TRM (TrmNam, TrmLiz, TrmMnd) values ('T1', ") +
           c.terminalRow + ")");
    ctx_.tenantLiz = "old";
    ctx_.tenantMnd = "old";
    EXPECT_EQ(SQL_Select_Mandant(ctx_, "T1"), c.code);
    EXPECT_EQ(ctx_.tenantLiz, c.liz);
    EXPECT_EQ(ctx_.tenantMnd, c.mnd);
  }
}

// The database's lock on a terminal: one session holds it, another's try fails until the first
// lets it go or ends, whatever the rollbacks in between; the case of the name does not matter.
// SQLite has none (its file lock does the work).
TEST_P(SessionTest, TerminalLockHeldByOneSessionUntilItEnds) {
  ASSERT_EQ(Connect(ctx_), 0);
  RunContext other;
  ASSERT_EQ(Connect(other), 0);
  bool held = false;
  if (!IsPostgres()) {
    EXPECT_EQ(SQL_Lock_Terminal(ctx_, "kasse-04", &held), kSqlNoDatabaseLock);
    EXPECT_FALSE(held);
    return;
  }
  ASSERT_EQ(SQL_Lock_Terminal(ctx_, "kasse-04", &held), 0);
  EXPECT_TRUE(held);
  // A rollback of the holder's transaction keeps the lock.
  EXPECT_EQ(EndTransaction(*ctx_.db, false), 0);
  for (const char* name : {"kasse-04", "KASSE-04"}) {
    ASSERT_EQ(SQL_Lock_Terminal(other, name, &held), 0) << name;
    EXPECT_FALSE(held) << name;
  }
  ASSERT_EQ(SQL_Lock_Terminal(other, "kasse-05", &held), 0);
  EXPECT_TRUE(held) << "another terminal is free";
  EXPECT_EQ(SQL_Unlock_Terminal(ctx_, "kasse-04"), 0);
  ASSERT_EQ(SQL_Lock_Terminal(other, "kasse-04", &held), 0);
  EXPECT_TRUE(held);
  // The session's end lets go of what it holds: the server lets go when the session's server
  // process has ended, a moment after the client has hung up.
  other.db.reset();
  held = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!held && std::chrono::steady_clock::now() < deadline) {
    ASSERT_EQ(SQL_Lock_Terminal(ctx_, "kasse-04", &held), 0);
    if (!held) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(held);
}

// kestrov-fleet status reads every row (NULL as empty text) and ends a busy row only while it
// is still busy.
TEST_P(SessionTest, TerminalStatesAndStaleRowsEnded) {
  Exec("insert into KVR1140TRM (TrmNam, TrmDtd, TrmDbe, TrmDtp, TrmDst, TrmDpg, TrmDac) values "
       "('B', '20261213080000', 'web', 30, NULL, 0, 1)");
  Exec("insert into KVR1140TRM (TrmNam, TrmDtd, TrmDbe, TrmDtp, TrmDst, TrmDpg, TrmDac) values "
       "('A', '20261213070000', 'fleet', 1, 10054, 40, 0)");
  ASSERT_EQ(Connect(ctx_), 0);
  std::vector<TerminalState> states;
  ASSERT_EQ(SQL_Select_TerminalStates(ctx_, states), 0);
  ASSERT_EQ(states.size(), 2u);
  EXPECT_EQ(states[0].name, "A");
  EXPECT_EQ(states[0].active, "0");
  EXPECT_EQ(states[0].typ, "1");
  EXPECT_EQ(states[0].status, "10054");
  EXPECT_EQ(states[0].user, "fleet");
  EXPECT_EQ(states[0].since, "20261213070000");
  EXPECT_EQ(states[1].name, "B");
  EXPECT_EQ(states[1].active, "1");
  EXPECT_EQ(states[1].status, "");

  EXPECT_EQ(SQL_Update_TrmStale(ctx_, "B", "20261213090000", 10004), 0);
  EXPECT_EQ(Value("select TrmDac from KVR1140TRM where TrmNam='B'"), "0");
  EXPECT_EQ(Value("select TrmDst from KVR1140TRM where TrmNam='B'"), "10004");
  EXPECT_EQ(Value("select TrmDtd from KVR1140TRM where TrmNam='B'"), "20261213090000");
  // A row no longer busy (a run ended it meanwhile) stays as it is.
  EXPECT_EQ(SQL_Update_TrmStale(ctx_, "A", "20261213090000", 10004), kSqlNoData);
  EXPECT_EQ(Value("select TrmDst from KVR1140TRM where TrmNam='A'"), "10054");
  EXPECT_EQ(Value("select TrmDtd from KVR1140TRM where TrmNam='A'"), "20261213070000");
}

}  // namespace
}  // namespace kestrov
