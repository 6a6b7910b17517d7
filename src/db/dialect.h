// Everything that differs between the database systems the program runs on: the statement texts,
// the schema switch and the session settings. Chosen once per session from the DBMS name the ODBC
// driver reports.
//
//   Oracle      the installation's own database; the texts are the installation's texts.
//   PostgreSQL  tables in schema kavrimon (the unquoted prefix KAVRIMON. resolves there); DATE
//               columns are timestamp(0); "today" is the server session's current_date.
//   SQLite      the embedded default; tables in the main database without the KAVRIMON. prefix;
//               DATE columns hold ISO-8601 text ("YYYY-MM-DD", times "HH:MM:SS" or
//               "YYYY-MM-DD HH:MM:SS"); "today" is the local date of this machine.
//
// Day counts are whole days; a difference with a time part is cut towards zero.
#pragma once

#include <string>
#include <vector>

namespace kestrov {

enum class Dialect { kOracle, kPostgreSql, kSqlite };

enum class Statement {
  kUpdateTrmStart,
  kUpdateTrmStatus,
  kUpdateTrmEnde,
  kSelectProfil,
  kSelectProfilTenant,
  kSelectRestlaufzeit,
  kSelectRestlaufzeitTenant,
  kOpenDnllst,
  kOpenDnllstTenant,
  kOpenTxtlst,
  kOpenTxtlstTenant,
  kSelectTenantKeys,
  kVersionQueryHead,  // completed by VersionQueryText
  kSelectTerminalNames,
  kSelectTerminalStates,  // kestrov-fleet status: every terminal's row
  kUpdateTrmStale,        // kestrov-fleet status --clear-stale: a busy row nobody serves
  kCount
};

// Maps the driver's SQL_DBMS_NAME ("Oracle", "PostgreSQL", "SQLite", any case). False if unknown.
bool DialectFromDbmsName(const std::string& dbmsName, Dialect& dialect);

// The statement text in the installation's notation (into clause, :bN placeholders).
const std::string& StatementText(Dialect dialect, Statement statement);

// The version query: the installation's products are those whose LizPrd starts with one of the
// five product-number prefixes of the build.
std::string VersionQueryText(Dialect dialect);

// Letters, digits, _, $ and #, at least one character: the only schema names that reach the
// database (the name is part of a statement text and cannot be bound).
bool IsPlainIdentifier(const std::string& name);

// One statement of the login's schema switch.
struct SessionStep {
  std::string text;          // may use :b0 for the schema name
  bool bindsSchema = false;  // :b0 is bound to the schema name
  bool mustFindRow = false;  // a check: no row means the schema does not exist
};

struct SchemaSwitch {
  std::vector<SessionStep> steps;
  bool commitAfter = false;  // the dialect's session settings are transactional
};

// The steps that make `schema` (a plain identifier) the session's current schema and apply the
// dialect's session settings.
SchemaSwitch SchemaSwitchSteps(Dialect dialect, const std::string& schema);

// Whether the start mark is committed at once. SQLite locks the whole database for an open write
// transaction, so an uncommitted start mark would hold every other run's writes back until this
// run's first status write, which may be a whole dialogue later; Oracle and PostgreSQL lock only
// the row, and there the start mark becomes visible with the first status write.
bool CommitsStartMarkAtOnce(Dialect dialect);

// The database's own lock on a terminal, held by a session until it lets it go or ends (however
// its process ends), so that runs on hosts that share the database take turns. Both texts bind
// :b0 to TerminalLockKey's text and give one row with 1 when the session now holds (or has let
// go) the lock and 0 when another session holds it. Empty where the database has no such lock
// (SQLite: its file cannot be shared between hosts, the file lock suffices).
struct TerminalLockTexts {
  std::string tryLock;
  std::string unlock;
};
const TerminalLockTexts& TerminalLockStatements(Dialect dialect);

// The lock's key for a terminal name: the upper-cased name (host names ignore case) hashed to 64
// bits (FNV-1a), as decimal text in the range the dialect's lock takes (PostgreSQL: signed 64
// bits; Oracle: the user lock ids 0 to 1073741823).
std::string TerminalLockKey(Dialect dialect, const std::string& terminalName);

// How long a statement waits for another session's lock before it fails; a writer must never
// wait without limit.
inline constexpr int kLockTimeoutMilliseconds = 30000;

// The statement that sets the lock wait limit, or empty where the session cannot set it: Oracle
// waits as the database is configured, SQLite as the data source's Timeout says.
std::string LockTimeoutText(Dialect dialect, int milliseconds);

}  // namespace kestrov
