// The database session: one ODBC connection per run, autocommit off. The configuration's NET8
// value is the ODBC data source name; the data source's driver decides the dialect (dialect.h).
#pragma once

#include <string>

#include "base/run_context.h"

namespace kestrov {

// Result codes of the database layer (sqlcode): 0 success; 1403 no row (a single-row select
// without a row, a fetch past the end, an update that matched no row); otherwise the driver's
// native error number negated:
//   Oracle      the ORA number (-942 table or view does not exist, -1017 wrong login, ...)
//   PostgreSQL  psqlODBC's own numbers, not the server's: -1 for a failed statement (SQLSTATE
//               tells why: 42P01 missing table, 55P03 lock timeout, ...), -101 for a failed login
//   SQLite      the SQLite result code (-1 error, -5 database locked, -14 cannot open the file)
// Codes of our own, for failures that carry no native number:
inline constexpr int kSqlNoData = 1403;
inline constexpr int kSqlNotConnected = -3114;    // no session (login failed or not attempted)
inline constexpr int kSqlBadSchemaName = -2421;   // schema is not a plain identifier; nothing sent
inline constexpr int kSqlSchemaNotFound = -1435;  // the schema does not exist (as Oracle reports)
inline constexpr int kSqlDriverError = -99999;    // driver failure without a native error number
inline constexpr int kSqlUnsupportedDbms = -99998;  // the data source is none of the dialects
// Conditions we detect ourselves, numbered as the installation's Oracle database numbers them:
inline constexpr int kSqlTooManyRows = -1422;    // a single-row select found more than one row
inline constexpr int kSqlCursorNotOpen = -1001;  // fetch or close of a cursor that is not open

// Logs in: `alias` is the ODBC data source name, `user` and `password` its credentials. Then
// switches the session to `schema` in the dialect of the data source. Returns 0, or the
// negative code of the failed step (the session is then absent). A schema that is not a plain
// identifier (letters, digits, _, $, #) gives kSqlBadSchemaName before anything is sent; a
// schema that does not exist gives the dialect's error (kSqlSchemaNotFound for PostgreSQL;
// SQLite has no schemas and accepts any plain identifier). An open session is closed first.
int SQL_Connect(RunContext& ctx, const std::string& user, const std::string& password,
                const std::string& alias, const std::string& schema);

// The database driver's SQL state and message for the last failed database call of the run
// (08001, "... FATAL:  password authentication failed for user ..."; the password, should the
// driver repeat it, as "********"), or empty when the last call succeeded or failed without the
// driver. A login that failed on a code of our own says why in words of ours (bad schema name,
// schema not found, unsupported database system), without a state. The one place to read them:
// callers write them where they log.
const DbDiagnostic& SQL_LastDiagnostic(const RunContext& ctx);

// The SQL state of a login whose data source name the driver manager does not know.
inline constexpr char kSqlStateNoDataSource[] = "IM002";

// The words as one text: the state, a blank and the message ("08001 connection ..."); the
// message alone when there is no state.
std::string DbDiagnosticText(const DbDiagnostic& words);

// Commits the current transaction. Returns 1 on success, 0 otherwise (also without a session).
int SQL_Commit(RunContext& ctx);

// Removes trailing blanks and tabs in place.
std::string& RTrim(std::string& text);

}  // namespace kestrov
