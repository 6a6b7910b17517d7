// Installation databases for tests: a private odbcinst.ini/odbc.ini pair with one data source,
// the tables of db/schema/ and, if asked, the demo rows of db/seed/. The data source name, user
// and password are what an installation's configuration file holds as NET8, LOGIN and PASS; the
// environment (ODBCSYSINI, ODBCINI) makes the data source visible to this process and, passed
// on, to a program the test starts.
//
// PostgreSQL installations need the test server that the ctest fixture "kestrov_pg" starts
// (tests/pg/pg_fixture.sh); each installation is a database of its own on it.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kestrov::testing {

enum class DbKind { kSqlite, kPostgreSql };

struct OdbcInstallation {
  DbKind kind = DbKind::kSqlite;
  std::string dsn;       // NET8
  std::string user;      // LOGIN
  std::string password;  // PASS
  std::string schema = "KAVRIMON";
  std::string database;  // SQLite: the database file; PostgreSQL: the database name
  std::vector<std::pair<std::string, std::string>> env;  // ODBCSYSINI, ODBCINI
  std::string error;                                     // empty when the installation was created
};

// Writes dir/odbc.ini with data source "kestrov_sqlite" for dir/kestrov.db (never created by a
// connect: NoCreat=1), creates the file with the tables, loads the demo rows if `seed`, and
// applies the environment to this process. `lockTimeoutMs` is the data source's limit for
// waiting on another connection's lock (SQLite locks the whole database). The data source
// keeps the database in WAL mode with synchronous NORMAL, as README's SQLite data source does.
OdbcInstallation CreateSqliteInstallation(const std::string& dir, bool seed = true,
                                          int lockTimeoutMs = 30000);

// True when the PostgreSQL test server answers; `why` says what failed otherwise.
bool PostgresTestServerRunning(std::string* why = nullptr);

// Creates a fresh database on the test server with the tables in schema kavrimon (user and
// password "kestrov"), writes dir/odbc.ini with data source "kestrov_pg" for it, loads the demo
// rows if `seed`, and applies the environment to this process.
OdbcInstallation CreatePostgresInstallation(const std::string& dir, bool seed = false);

// Drops a PostgreSQL installation's database; nothing to do for SQLite (the file goes with its
// directory).
void RemoveInstallation(const OdbcInstallation& db);

// Sets ODBCSYSINI and ODBCINI in this process.
void ApplyOdbcEnvironment(const OdbcInstallation& db);

// A connection of the test's own, autocommit on, through the installation's data source; the
// tables are reachable without the schema prefix in both kinds.
class OdbcConnection {
 public:
  explicit OdbcConnection(const OdbcInstallation& db);
  ~OdbcConnection();
  OdbcConnection(const OdbcConnection&) = delete;
  OdbcConnection& operator=(const OdbcConnection&) = delete;

  // Empty when connected, else why not.
  const std::string& error() const { return error_; }

  // Runs one statement; returns empty on success, else the driver's message.
  std::string Exec(const std::string& sql);
  // Runs statements separated by ";" at line ends; "--" lines are comments.
  std::string ExecScript(const std::string& script);
  // The first row of a query, each value as text (NULL: nullopt); nullopt without a row or on
  // failure (then `failure` gets the message).
  using Row = std::vector<std::optional<std::string>>;
  std::optional<Row> QueryRow(const std::string& sql, std::string* failure = nullptr);
  // The database's own today shifted by `days`, as 'YYYY-MM-DD' (a date literal both kinds take).
  std::string Date(int days);

 private:
  DbKind kind_;
  void* env_ = nullptr;
  void* dbc_ = nullptr;
  std::string error_;
};

}  // namespace kestrov::testing
