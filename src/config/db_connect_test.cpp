/*
 * Tests ReadDbLogin, DbConnectFailureText and DbConnect on configuration files written into a
 * per-test directory. The records are built by hand as a header line and a number;key;value line
 * with CR LF ends, the value enciphered with the configuration key, so reading is checked against
 * the stored format and not against a writer. The login tests create an ODBC installation for
 * SQLite, or for PostgreSQL through a test server. They point DbConnect at a written file and
 * capture standard output. Then they compare that output with the report DbConnectFailureText
 * builds from the same values, followed by the no-data-source line when the alias names none.
 */
#include "config/db_connect.h"
#include "platform/odbc_setup.h"
#include "db/sql_hlp.h"

#include <gtest/gtest.h>

#include <string>

#include "config/config_test_files.h"
#include "base/text.h"
#include "odbc_fixture.h"

namespace kestrov {
namespace {

using config_test::Enc;

// The group is the text between the header's first two ';'. The value line holds number;key;value,
// and its value field is the enciphered hex text.
std::string Record(int number, const std::string& key, const std::string& plain) {
  return "[;DATENBANK;]\r\n" + std::to_string(number) + ";" + key + ";" + Enc(plain) + "\r\n";
}

std::string LoginFile(const std::string& net8) {
  return Record(1, "LOGIN", "scott") + Record(2, "PASS", "tiger-secret") +
         Record(3, "DB_SYSTEM", "Oracle") + Record(4, "NET8", net8);
}

TEST(ReadDbLogin, EntriesAndTheirLimits) {
  struct Case {
    std::string name;
    std::string file;
    std::string user, password, dbSystem, net8;
  };
  // A record numbered 0 answers every lookup: GetIniEntry skips a record only when group, key and
  // number all differ, and ReadDbLogin always asks for number 0. An alias of 41 characters is
  // kept, while 42 leaves the field empty rather than cut. A system name over 40 characters is cut
  // to 40.
  const Case kCases[] = {
      {"AllFour", LoginFile("KVRDB"), "scott", "tiger-secret", "Oracle", "KVRDB"},
      {"Net8Of41IsTaken", LoginFile(std::string(41, 'N')), "scott", "tiger-secret", "Oracle",
       std::string(41, 'N')},
      {"Net8Of42IsLeftEmpty", LoginFile(std::string(42, 'N')), "scott", "tiger-secret", "Oracle",
       ""},
      {"EmptyNet8IsLeftEmpty", LoginFile(""), "scott", "tiger-secret", "Oracle", ""},
      {"EmptyFile", "", "", "", "", ""},
      {"OrderOfRecordsDoesNotMatter",
       Record(1, "NET8", "KVRDB") + Record(2, "DB_SYSTEM", "Oracle") + Record(3, "PASS", "pw") +
           Record(4, "LOGIN", "scott"),
       "scott", "pw", "Oracle", "KVRDB"},
      {"NumberZeroFirstAnswersEveryKey", Record(0, "OTHER", "x") + LoginFile("KVRDB"), "x", "x",
       "x", "x"},
      {"DbSystemIsCutTo40", Record(3, "DB_SYSTEM", std::string(50, 'D')), "", "",
       std::string(40, 'D'), ""},
  };
  std::filesystem::path dir = config_test::TestDirectory();
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    DbLogin login;
    // Preset so that the cases with no LOGIN entry show that ReadDbLogin clears old values rather
    // than keeping them.
    login.user = "stale";
    ReadDbLogin(config_test::WriteFile(dir / (c.name + ".ini"), c.file), login);
    EXPECT_EQ(login.user, c.user);
    EXPECT_EQ(login.password, c.password);
    EXPECT_EQ(login.dbSystem, c.dbSystem);
    EXPECT_EQ(login.net8, c.net8);
  }
  DbLogin missing;
  ReadDbLogin((dir / "missing.ini").string(), missing);
  // A missing file behaves like an empty one: all four fields are empty.
  EXPECT_TRUE(missing.user.empty() && missing.password.empty() && missing.dbSystem.empty() &&
              missing.net8.empty());
}

TEST(DbConnectFailureText, CodeLineAndDebugDetails) {
  DbLogin login;
  login.user = "scott";
  login.password = "tiger";
  login.dbSystem = "Oracle";
  login.net8 = "KVRDB";
  EXPECT_EQ(DbConnectFailureText(-1017, login, false),
            "Datenbankverbindung fehlgeschlagen, Fehler: -1017\n");
  EXPECT_EQ(DbConnectFailureText(-1017, login, true),
            "Datenbankverbindung fehlgeschlagen, Fehler: -1017\n"
            "DBSys   : Oracle\n"
            "User    : scott\n"
            "Passwort: ********\n"
            "Net8    : KVRDB\n"
            "Schema  : Kavrimon\n");
}

// ---- Logins against real databases.

struct LoginValues {
  std::string user, password, dbSystem, net8;
};

// Written directly rather than with FormatIniRecord, which refuses the overlong alias below.
std::string WriteConfig(const std::filesystem::path& dir, const LoginValues& values) {
  // Each call overwrites the same file, so each Login below reads only the values just written.
  return config_test::WriteFile(dir / "Quarvelon.Ini", Record(1, "LOGIN", values.user) +
                                                           Record(2, "PASS", values.password) +
                                                           Record(3, "DB_SYSTEM", values.dbSystem) +
                                                           Record(4, "NET8", values.net8));
}

struct LoginOutcome {
  int code = 0;
  bool connected = false;
  std::string output;
  std::string schema;
  std::string diagnostic;  // the driver's words on a failed login
};

// Runs DbConnect with standard output captured, so output holds everything printed, including the
// missing-file line and the failure report. connected reads ctx.db, schema shows the in-place
// upper-casing, and diagnostic holds the last driver diagnostic.
LoginOutcome Login(const std::string& configPath, const std::string& schema, bool verbose = true) {
  RunContext ctx;
  ctx.schema = schema;
  ctx.verbose = verbose;
  ::testing::internal::CaptureStdout();
  LoginOutcome outcome;
  outcome.code = DbConnect(ctx, configPath);
  outcome.output = ::testing::internal::GetCapturedStdout();
  outcome.connected = ctx.db != nullptr;
  outcome.schema = ctx.schema;
  outcome.diagnostic = DbDiagnosticText(SQL_LastDiagnostic(ctx));
  return outcome;
}

// Applies the same 41-character rule to the alias as ReadDbLogin, so the expected report matches
// what DbConnect prints.
std::string DebugReport(int code, const LoginValues& values) {
  DbLogin login;
  login.user = values.user;
  login.password = values.password;
  login.dbSystem = values.dbSystem;
  login.net8 = values.net8.size() <= 41 ? values.net8 : "";
  return DbConnectFailureText(code, login, true);
}

// The line that follows the report when the driver manager knows no data source of the name.
std::string NoDataSourceLine(const std::string& alias) {
  return "ODBC-Datenquelle \"" + alias + "\" nicht gefunden, gelesen: " +
         platform::OdbcSetupPlaces() + "\n";
}

TEST(DbConnectSqlite, LogsInWithTheFilesValuesOrReportsTheFailure) {
  std::filesystem::path dir = config_test::TestDirectory();
  testing::OdbcInstallation db = testing::CreateSqliteInstallation((dir / "db").string(), false);
  ASSERT_EQ(db.error, "");
  LoginValues good{db.user, db.password, "SQLite", db.dsn};
  LoginOutcome ok = Login(WriteConfig(dir, good), "kavrimon");
  EXPECT_EQ(ok.code, 0);
  EXPECT_TRUE(ok.connected);
  EXPECT_EQ(ok.output, "") << "a login prints nothing";
  // DbConnect upper-cases the run's schema in place: "kavrimon" becomes "KAVRIMON".
  EXPECT_EQ(ok.schema, "KAVRIMON");

  LoginValues unknown = good;
  unknown.net8 = "kestrov_nosuch";
  LoginOutcome failed = Login(WriteConfig(dir, unknown), "kavrimon");
  EXPECT_LT(failed.code, 0);
  EXPECT_FALSE(failed.connected);
  // With verbose on, the report lists the details, and the unknown alias adds the line naming
  // where ODBC settings were read.
  EXPECT_EQ(failed.output, DebugReport(failed.code, unknown) + NoDataSourceLine("kestrov_nosuch"));
  // Without the debug flag the report is the code line alone: no password on the console.
  LoginOutcome quiet = Login(WriteConfig(dir, unknown), "kavrimon", false);
  EXPECT_EQ(quiet.output, Format("Datenbankverbindung fehlgeschlagen, Fehler: %d\n", quiet.code) +
                              NoDataSourceLine("kestrov_nosuch"));

  // No configuration file: named first; every value empty, the login fails on the empty data
  // source name, and the driver manager's words say so.
  const std::string missing = (dir / "missing.ini").string();
  LoginOutcome none = Login(missing, "kavrimon");
  EXPECT_LT(none.code, 0);
  // The missing-file line comes first, then a report built from all-empty values, and the empty
  // alias names no data source.
  EXPECT_EQ(none.output, "Konfigurationsdatei " + missing + " nicht gefunden!!\n" +
                             DebugReport(none.code, {}) + NoDataSourceLine(""));
  // The driver manager's state for an unknown data source appears in its diagnostic text.
  EXPECT_NE(none.diagnostic.find("IM002"), std::string::npos) << none.diagnostic;
}

// PostgreSQL checks the password and the schema, so these show that each deciphered value reaches
// the login. Needs the test server (ctest fixture kestrov_pg).
TEST(DbConnectPostgreSql, EveryValueReachesTheLogin) {
  std::filesystem::path dir = config_test::TestDirectory();
  testing::OdbcInstallation db = testing::CreatePostgresInstallation((dir / "db").string());
  ASSERT_EQ(db.error, "") << "the PostgreSQL test server (ctest fixture kestrov_pg) is needed";
  LoginValues good{db.user, db.password, "PostgreSQL 15", db.dsn};

  LoginOutcome ok = Login(WriteConfig(dir, good), db.schema);
  EXPECT_EQ(ok.code, 0) << ok.output;
  EXPECT_TRUE(ok.connected);

  LoginValues wrongPassword = good;
  wrongPassword.password += "x";
  LoginValues wrongUser = good;
  wrongUser.user += "x";
  LoginValues longAlias = good;  // 42 characters: not taken, the alias stays empty
  // The alias is padded with 'x' to 42 characters, one past the limit, which needs a dsn shorter
  // than 42.
  longAlias.net8 = db.dsn + std::string(42 - db.dsn.size(), 'x');
  // A data source that exists refuses the login; an empty alias names none.
  const std::pair<LoginValues, std::string> cases[] = {
      {wrongPassword, ""}, {wrongUser, ""}, {longAlias, NoDataSourceLine("")}};
  for (const auto& [values, noSource] : cases) {
    LoginOutcome failed = Login(WriteConfig(dir, values), db.schema);
    EXPECT_LT(failed.code, 0);
    EXPECT_FALSE(failed.connected);
    // A refused password or user adds no line, because the data source exists; only the empty
    // alias adds the no-data-source line.
    EXPECT_EQ(failed.output, DebugReport(failed.code, values) + noSource);
  }
  // The driver's words on the refused password, the password itself nowhere in them.
  LoginOutcome refused = Login(WriteConfig(dir, wrongPassword), db.schema);
  // psqlODBC reports a refused login as a failed connection (08001) with the server's reason.
  EXPECT_EQ(refused.diagnostic.rfind("08001 ", 0), 0u) << refused.diagnostic;
  EXPECT_NE(refused.diagnostic.find("password authentication failed"), std::string::npos)
      << refused.diagnostic;
  // The wrong password must not leak into the diagnostic text that may be printed or logged.
  EXPECT_EQ(refused.diagnostic.find(wrongPassword.password), std::string::npos);

  LoginOutcome noSchema = Login(WriteConfig(dir, good), "nosuchschema");
  EXPECT_NE(noSchema.code, 0);
  // The schema is checked upper-cased, so the message names NOSUCHSCHEMA.
  EXPECT_EQ(noSchema.diagnostic, "Schema NOSUCHSCHEMA existiert nicht");
  EXPECT_FALSE(noSchema.connected);
  RemoveInstallation(db);
}

}  // namespace
}  // namespace kestrov
