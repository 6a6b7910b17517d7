#include "odbc_fixture.h"

#include "test_support.h"

#if defined(_WIN32)
#include <process.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <sql.h>
#include <sqlext.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

namespace kestrov::testing {

namespace fs = std::filesystem;

namespace {

#ifndef KESTROV_PG_TEST_PORT
#define KESTROV_PG_TEST_PORT 0
#endif

constexpr char kSqliteDriver[] = "Kestrov SQLite";
constexpr char kPostgresDriver[] = "Kestrov PostgreSQL";
constexpr char kPgUser[] = "kestrov";
constexpr char kPgPassword[] = "kestrov";

void SetEnv(const std::string& name, const std::string& value) {
#if defined(_WIN32)
  _putenv_s(name.c_str(), value.c_str());
#else
  setenv(name.c_str(), value.c_str(), 1);
#endif
}

int ProcessId() {
#if defined(_WIN32)
  return _getpid();
#else
  return static_cast<int>(getpid());
#endif
}

// A path as the driver manager and the drivers see it. Under Wine they are the host's own
// libraries (Wine's ODBC hands every call to the host's driver manager), which know only host
// paths; on Windows proper the path stays as it is.
std::string DriverPath(const fs::path& path) {
#if defined(_WIN32)
  using UnixName = char*(__cdecl*)(const wchar_t*);
  static const auto toUnix = reinterpret_cast<UnixName>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
  if (toUnix != nullptr) {
    if (char* unixName = toUnix(fs::absolute(path).wstring().c_str())) {
      std::string result(unixName);
      HeapFree(GetProcessHeap(), 0, unixName);
      return result;
    }
  }
#endif
  return path.generic_string();
}

// Under Wine the host's driver manager reads the environment the process started with, never
// what the process sets later: a Windows test program gets ODBCSYSINI and ODBCINI from its
// runner (tests/support/wine_run.sh) and uses those files.
const char* StartEnvironment(const char* name) {
#if defined(_WIN32)
  return std::getenv(name);
#else
  (void)name;
  return nullptr;
#endif
}

// Writes through a file of its own and a rename, so that parallel test processes never read a
// half-written file.
bool WriteFileAtomically(const fs::path& path, const std::string& text) {
  fs::path temp = path;
  temp += ".tmp" + std::to_string(ProcessId());
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) return false;
  }
  std::error_code ec;
  fs::rename(temp, path, ec);
  return !ec;
}

// The driver library, from KESTROV_ODBC_DRIVER_DIR or the distribution's ODBC folders.
std::string FindDriver(const char* fileName) {
  std::vector<fs::path> dirs;
  if (const char* dir = std::getenv("KESTROV_ODBC_DRIVER_DIR")) dirs.emplace_back(dir);
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/usr/lib", ec)) {
    if (entry.is_directory(ec)) dirs.push_back(entry.path() / "odbc");
  }
  dirs.emplace_back("/usr/lib/odbc");
  dirs.emplace_back("/usr/lib64");
  dirs.emplace_back("/usr/local/lib");
  for (const fs::path& dir : dirs) {
    if (fs::exists(dir / fileName, ec)) return DriverPath(dir / fileName);
  }
  return fileName;  // let the driver manager search
}

// The driver manager reads ODBCSYSINI once per process, so every installation of a process
// shares one folder with the driver definitions.
fs::path DriverFolder() {
  static const fs::path folder = [] {
    fs::path dir = fs::path(KESTROV_BINARY_DIR) / "odbc";
    if (const char* given = StartEnvironment("ODBCSYSINI")) dir = given;
    std::error_code ec;
    fs::create_directories(dir, ec);
    // DontDLClose keeps a driver loaded after its last connection: its allocations then stay
    // attributable to it (leak checkers can tell the driver's own from ours).
    std::string text = std::string("[") + kSqliteDriver +
                       "]\nDriver=" + FindDriver("libsqlite3odbc.so") + "\nDontDLClose=1\n\n[" +
                       kPostgresDriver + "]\nDriver=" + FindDriver("psqlodbca.so") +
                       "\nDontDLClose=1\n";
    if (test::ReadFile((dir / "odbcinst.ini").string()) != text)
      WriteFileAtomically(dir / "odbcinst.ini", text);
    if (!fs::exists(dir / "odbc.ini", ec)) WriteFileAtomically(dir / "odbc.ini", "");
    SetEnv("ODBCSYSINI", DriverPath(dir));
    return dir;
  }();
  return folder;
}

// `dataSource` is the data source's section without its "[name]" line.
void SetOdbcFiles(OdbcInstallation& db, const fs::path& dir, const std::string& dataSource) {
  fs::path iniPath = fs::absolute(dir) / "odbc.ini";
  std::string text = "[" + db.dsn + "]\n" + dataSource;
  if (const char* given = StartEnvironment("ODBCINI")) {
    // One file for the whole process: every installation gets a data source name of its own.
    static std::mutex mutex;
    static std::string sections;
    static int count = 0;
    std::lock_guard<std::mutex> lock(mutex);
    db.dsn += "_" + std::to_string(++count);
    sections += "[" + db.dsn + "]\n" + dataSource + "\n";
    iniPath = given;
    text = sections;
  }
  if (!WriteFileAtomically(iniPath, text)) db.error = "cannot write " + iniPath.string();
  db.env = {{"ODBCSYSINI", DriverPath(DriverFolder())}, {"ODBCINI", DriverPath(iniPath)}};
  ApplyOdbcEnvironment(db);
}

std::string Diagnostic(SQLSMALLINT type, SQLHANDLE handle) {
  SQLCHAR state[6] = {0};
  SQLCHAR message[1024] = {0};
  SQLINTEGER native = 0;
  SQLSMALLINT length = 0;
  std::string text;
  for (SQLSMALLINT record = 1; SQL_SUCCEEDED(
           SQLGetDiagRec(type, handle, record, state, &native, message, sizeof message, &length));
       ++record) {
    text += std::string(reinterpret_cast<char*>(state)) + " (" + std::to_string(native) + ") " +
            reinterpret_cast<char*>(message) + "\n";
  }
  return text.empty() ? "no diagnostic" : text;
}

SQLCHAR* Chars(const std::string& text) {
  return reinterpret_cast<SQLCHAR*>(const_cast<char*>(text.c_str()));
}

// A connection by connection string (for the server's administration database, which has no
// data source of its own).
class AdminConnection {
 public:
  explicit AdminConnection(const std::string& connectionString) {
    DriverFolder();
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_);
    SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc_);
    SQLSMALLINT length = 0;
    SQLRETURN rc = SQLDriverConnect(dbc_, nullptr, Chars(connectionString), SQL_NTS, nullptr, 0,
                                    &length, SQL_DRIVER_NOPROMPT);
    connected_ = SQL_SUCCEEDED(rc);
    if (!connected_) error_ = Diagnostic(SQL_HANDLE_DBC, dbc_);
  }
  ~AdminConnection() {
    if (connected_) SQLDisconnect(dbc_);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
    SQLFreeHandle(SQL_HANDLE_ENV, env_);
  }
  std::string Exec(const std::string& sql) {
    if (!connected_) return error_;
    SQLHSTMT statement = SQL_NULL_HSTMT;
    SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &statement);
    SQLRETURN rc = SQLExecDirect(statement, Chars(sql), SQL_NTS);
    std::string failure;
    if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA) failure = Diagnostic(SQL_HANDLE_STMT, statement);
    SQLFreeHandle(SQL_HANDLE_STMT, statement);
    return failure;
  }
  const std::string& error() const { return error_; }

 private:
  SQLHENV env_ = SQL_NULL_HENV;
  SQLHDBC dbc_ = SQL_NULL_HDBC;
  bool connected_ = false;
  std::string error_;
};

std::string PostgresAdminConnectionString() {
  return std::string("DRIVER={") + kPostgresDriver +
         "};Servername=127.0.0.1;Port=" + std::to_string(KESTROV_PG_TEST_PORT) +
         ";Database=postgres;UID=" + kPgUser + ";PWD=" + kPgPassword;
}

void LoadTables(OdbcInstallation& db, const char* schemaFile, bool seed) {
  if (!db.error.empty()) return;
  OdbcConnection connection(db);
  db.error = connection.error();
  if (db.error.empty()) {
    db.error = connection.ExecScript(
        test::ReadFile((fs::path(KESTROV_SOURCE_DIR) / "db" / "schema" / schemaFile).string()));
  }
  if (db.error.empty() && seed) {
    db.error = connection.ExecScript(test::ReadFile(
        (fs::path(KESTROV_SOURCE_DIR) / "db" / "seed" / "demo_installation.sql").string()));
  }
}

}  // namespace

void ApplyOdbcEnvironment(const OdbcInstallation& db) {
  for (const auto& [name, value] : db.env) SetEnv(name, value);
}

OdbcInstallation CreateSqliteInstallation(const std::string& dir, bool seed, int lockTimeoutMs) {
  OdbcInstallation db;
  db.kind = DbKind::kSqlite;
  db.dsn = "kestrov_sqlite";
  std::error_code ec;
  fs::create_directories(dir, ec);
  db.database = (fs::absolute(dir) / "kestrov.db").string();
  // An empty file is an empty database; the data source itself never creates one, so that a
  // wrong path fails the login instead of starting an empty installation.
  fs::remove(db.database, ec);
  std::ofstream(db.database, std::ios::binary).close();
  SetOdbcFiles(db, dir,
               std::string("Driver=") + kSqliteDriver + "\nDatabase=" + DriverPath(db.database) +
                   "\nNoCreat=1\nTimeout=" + std::to_string(lockTimeoutMs) +
                   // As the installations set it up for many runs at once: readers and the
                   // writer do not wait for each other, and a commit does not wait for the disk.
                   "\nJournalMode=WAL\nSyncPragma=NORMAL\n");
  LoadTables(db, "sqlite.sql", seed);
  return db;
}

bool PostgresTestServerRunning(std::string* why) {
  if (KESTROV_PG_TEST_PORT == 0) {
    if (why) *why = "no PostgreSQL test server configured";
    return false;
  }
  AdminConnection admin(PostgresAdminConnectionString());
  if (why) *why = admin.error();
  return admin.error().empty();
}

OdbcInstallation CreatePostgresInstallation(const std::string& dir, bool seed) {
  static std::atomic<int> counter{0};
  OdbcInstallation db;
  db.kind = DbKind::kPostgreSql;
  db.dsn = "kestrov_pg";
  db.user = kPgUser;
  db.password = kPgPassword;
  db.database = "kestrov_t" + std::to_string(ProcessId()) + "_" + std::to_string(++counter);
  std::error_code ec;
  fs::create_directories(dir, ec);
  {
    AdminConnection admin(PostgresAdminConnectionString());
    // A database of the same name can only be left over from a process that died.
    db.error = admin.Exec("DROP DATABASE IF EXISTS " + db.database + " WITH (FORCE)");
    if (db.error.empty()) db.error = admin.Exec("CREATE DATABASE " + db.database);
    if (!db.error.empty()) return db;
  }
  SetOdbcFiles(db, dir,
               std::string("Driver=") + kPostgresDriver + "\nServername=127.0.0.1\nPort=" +
                   std::to_string(KESTROV_PG_TEST_PORT) + "\nDatabase=" + db.database + "\n");
  LoadTables(db, "postgresql.sql", seed);
  return db;
}

void RemoveInstallation(const OdbcInstallation& db) {
  if (db.kind != DbKind::kPostgreSql || db.database.empty()) return;
  AdminConnection admin(PostgresAdminConnectionString());
  admin.Exec("DROP DATABASE IF EXISTS " + db.database + " WITH (FORCE)");
}

OdbcConnection::OdbcConnection(const OdbcInstallation& db) : kind_(db.kind) {
  ApplyOdbcEnvironment(db);
  SQLHENV env = SQL_NULL_HENV;
  SQLHDBC dbc = SQL_NULL_HDBC;
  SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
  SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
  env_ = env;
  dbc_ = dbc;
  SQLRETURN rc =
      SQLConnect(dbc, Chars(db.dsn), SQL_NTS, Chars(db.user), SQL_NTS, Chars(db.password), SQL_NTS);
  if (!SQL_SUCCEEDED(rc)) {
    error_ = Diagnostic(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    dbc_ = nullptr;
    return;
  }
  if (kind_ == DbKind::kPostgreSql) {
    // Test texts are Windows-1252 bytes, like the program's.
    error_ = Exec("SET search_path TO kavrimon");
    if (error_.empty()) error_ = Exec("SET client_encoding TO 'WIN1252'");
  }
}

OdbcConnection::~OdbcConnection() {
  if (dbc_ != nullptr) {
    SQLDisconnect(static_cast<SQLHDBC>(dbc_));
    SQLFreeHandle(SQL_HANDLE_DBC, static_cast<SQLHDBC>(dbc_));
  }
  if (env_ != nullptr) SQLFreeHandle(SQL_HANDLE_ENV, static_cast<SQLHENV>(env_));
}

std::string OdbcConnection::Exec(const std::string& sql) {
  if (dbc_ == nullptr) return error_.empty() ? "not connected" : error_;
  SQLHSTMT statement = SQL_NULL_HSTMT;
  SQLAllocHandle(SQL_HANDLE_STMT, static_cast<SQLHDBC>(dbc_), &statement);
  SQLRETURN rc = SQLExecDirect(statement, Chars(sql), SQL_NTS);
  std::string failure;
  if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA)
    failure = sql + ": " + Diagnostic(SQL_HANDLE_STMT, statement);
  SQLFreeHandle(SQL_HANDLE_STMT, statement);
  return failure;
}

std::string OdbcConnection::ExecScript(const std::string& script) {
  std::istringstream lines(script);
  std::string line;
  std::string statement;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos || line.compare(first, 2, "--") == 0) continue;
    statement += line + "\n";
    size_t last = line.find_last_not_of(" \t");
    if (line[last] == ';') {
      statement.erase(statement.rfind(';'));
      if (std::string failure = Exec(statement); !failure.empty()) return failure;
      statement.clear();
    }
  }
  if (statement.find_first_not_of(" \t\n") != std::string::npos) return Exec(statement);
  return std::string();
}

std::optional<OdbcConnection::Row> OdbcConnection::QueryRow(const std::string& sql,
                                                            std::string* failure) {
  if (dbc_ == nullptr) {
    if (failure) *failure = error_;
    return std::nullopt;
  }
  SQLHSTMT statement = SQL_NULL_HSTMT;
  SQLAllocHandle(SQL_HANDLE_STMT, static_cast<SQLHDBC>(dbc_), &statement);
  std::optional<Row> row;
  SQLRETURN rc = SQLExecDirect(statement, Chars(sql), SQL_NTS);
  if (SQL_SUCCEEDED(rc)) rc = SQLFetch(statement);
  if (SQL_SUCCEEDED(rc)) {
    SQLSMALLINT columns = 0;
    SQLNumResultCols(statement, &columns);
    row.emplace();
    for (SQLUSMALLINT column = 1; column <= columns; ++column) {
      std::string value;
      char buffer[8192];
      SQLLEN indicator = 0;
      bool isNull = false;
      // Long values come in pieces.
      while (true) {
        SQLRETURN piece =
            SQLGetData(statement, column, SQL_C_CHAR, buffer, sizeof buffer, &indicator);
        if (piece == SQL_NO_DATA) break;
        if (!SQL_SUCCEEDED(piece)) break;
        if (indicator == SQL_NULL_DATA) {
          isNull = true;
          break;
        }
        value += buffer;
        if (piece == SQL_SUCCESS) break;
      }
      row->push_back(isNull ? std::nullopt : std::optional<std::string>(value));
    }
  } else if (rc != SQL_NO_DATA && failure) {
    *failure = Diagnostic(SQL_HANDLE_STMT, statement);
  }
  SQLFreeHandle(SQL_HANDLE_STMT, statement);
  return row;
}

std::string OdbcConnection::Date(int days) {
  std::string sql =
      kind_ == DbKind::kSqlite
          ? "select date('now','localtime','" + std::to_string(days) + " days')"
          : "select to_char(current_date + (" + std::to_string(days) + "),'YYYY-MM-DD')";
  std::optional<Row> row = QueryRow(sql);
  return row && !row->empty() && (*row)[0] ? *(*row)[0] : std::string();
}

}  // namespace kestrov::testing
