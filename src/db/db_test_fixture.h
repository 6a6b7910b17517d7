// The fixture of the database behaviour tests: every test runs once against a fresh SQLite file
// and once against a fresh database on the PostgreSQL test server.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "db/sql_hlp.h"
#include "base/run_context.h"
#include "odbc_fixture.h"
#include "test_support.h"

namespace kestrov {

namespace testing {
inline void PrintTo(DbKind kind, std::ostream* os) {
  *os << (kind == DbKind::kSqlite ? "SQLite" : "PostgreSQL");
}
}  // namespace testing

class DbTest : public ::testing::TestWithParam<testing::DbKind> {
 protected:
  void SetUp() override {
    if (GetParam() == testing::DbKind::kPostgreSql) {
      std::string why;
      ASSERT_TRUE(testing::PostgresTestServerRunning(&why))
          << "the PostgreSQL test server (ctest fixture kestrov_pg) is not running: " << why;
      db_ = testing::CreatePostgresInstallation(dir_.path());
    } else {
      db_ = testing::CreateSqliteInstallation(dir_.path(), false, sqliteLockTimeoutMs_);
    }
    ASSERT_EQ(db_.error, "");
    observer_ = std::make_unique<testing::OdbcConnection>(db_);
    ASSERT_EQ(observer_->error(), "");
  }

  void TearDown() override {
    ctx_.db.reset();
    observer_.reset();
    testing::RemoveInstallation(db_);
  }

  bool IsPostgres() const { return GetParam() == testing::DbKind::kPostgreSql; }

  // Logs `ctx` in as the program does.
  int Connect(RunContext& ctx, const std::string& schema = "KAVRIMON") {
    return SQL_Connect(ctx, db_.user, db_.password, db_.dsn, schema);
  }

  // Arranges rows through the observer's own connection (committed at once).
  void Exec(const std::string& sql) { ASSERT_EQ(observer_->Exec(sql), "") << sql; }

  // One value as the observer sees it; "NULL" for NULL, "<no row>" without a row.
  std::string Value(const std::string& sql) {
    std::string failure;
    auto row = observer_->QueryRow(sql, &failure);
    EXPECT_EQ(failure, "") << sql;
    if (!row) return "<no row>";
    return (*row)[0] ? *(*row)[0] : "NULL";
  }

  // The database's today shifted by `days`, as a date literal.
  std::string Day(int days) { return "'" + observer_->Date(days) + "'"; }

  int sqliteLockTimeoutMs_ = 5000;  // set before SetUp to change the data source's limit
  test::TempDir dir_;
  testing::OdbcInstallation db_;
  std::unique_ptr<testing::OdbcConnection> observer_;
  RunContext ctx_;
};

inline std::string DbKindName(const ::testing::TestParamInfo<testing::DbKind>& info) {
  return info.param == testing::DbKind::kSqlite ? "Sqlite" : "PostgreSql";
}

#define KESTROV_INSTANTIATE_DB_TEST(suite)                                             \
  INSTANTIATE_TEST_SUITE_P(Dialects, suite,                                            \
                           ::testing::Values(::kestrov::testing::DbKind::kSqlite,      \
                                             ::kestrov::testing::DbKind::kPostgreSql), \
                           ::kestrov::DbKindName)

}  // namespace kestrov
