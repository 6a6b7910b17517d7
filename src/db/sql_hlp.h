// The database session: one ODBC connection per run, autocommit off.
#pragma once

#include <string>

#include "driver/run_context.h"

namespace kestrov {

// Result codes of the database layer (sqlcode): 0 success; 1403 no row (a single-row select
// without a row, a fetch past the end, an update that matched no row); otherwise the database's
// native error number negated. Codes of our own, for failures that carry no native number:
inline constexpr int kSqlNoData = 1403;
inline constexpr int kSqlNotConnected = -3114;    // no session (login failed or not attempted)
inline constexpr int kSqlBadSchemaName = -1435;   // schema is not a plain identifier; nothing sent
inline constexpr int kSqlDriverError = -99999;    // driver failure without a native error number

// Logs in: `alias` is the ODBC data source name, `user` and `password` its credentials. Then
// switches the session to `schema` in the dialect of the data source. Returns 0, or the
// negative code of the failed step (the session is then absent).
int SQL_Connect(RunContext& ctx, const std::string& user, const std::string& password,
                const std::string& alias, const std::string& schema);

// Commits the current transaction. Returns 1 on success, 0 otherwise.
int SQL_Commit(RunContext& ctx);

// Removes trailing blanks and tabs in place.
std::string& RTrim(std::string& text);

}  // namespace kestrov
