// The one database session of a run (ctx.db) and the statement helpers of the two modules. Only
// src/db uses this header.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "db/dialect.h"
#include "db/odbc_api.h"
#include "base/run_context.h"

namespace kestrov {

// One output value; NULL reads as empty text and 0.
struct SqlValue {
  std::string text;
  int32_t number = 0;
};
using SqlRow = std::vector<SqlValue>;

// A cursor's rows are read completely when it is opened: the rows are those of the moment of
// the open (as a read-consistent cursor gives them), and later commits of status writes between
// fetches cannot disturb a cursor that a driver would otherwise close on commit.
struct SqlCursor {
  bool open = false;
  std::vector<SqlRow> rows;
  size_t next = 0;
};

enum class CursorId { kDnllst, kDnllstTenant, kTxtlst, kTxtlstTenant, kCount };

struct SqlSession {
  SqlSession() = default;
  SqlSession(const SqlSession&) = delete;
  SqlSession& operator=(const SqlSession&) = delete;
  // Rolls back what was not committed, disconnects and frees the handles.
  ~SqlSession();

  SQLHENV env = SQL_NULL_HENV;
  SQLHDBC dbc = SQL_NULL_HDBC;
  bool connected = false;
  Dialect dialect = Dialect::kOracle;
  // An update ran since the last successful commit. While none did, a read ends its transaction
  // at once, so that no read lock outlives the statement (SQLite would otherwise keep other
  // sessions from committing).
  bool pendingWrites = false;
  // A write of this session has been committed: others see this run's marks from now on.
  bool committedWrites = false;
  std::array<SqlCursor, static_cast<size_t>(CursorId::kCount)> cursors;
  // The driver's SQL state and message of the last failed statement (42P01, "ERROR: ...").
  DbDiagnostic lastDiagnostic;
};

// One input value, named by the N of its :bN placeholder. Empty texts are bound as NULL, as the
// installation's database treats an empty text.
struct SqlInput {
  enum class Kind { kText, kInt16, kInt32 };
  int placeholder = 0;
  Kind kind = Kind::kText;
  std::string text;
  int32_t number = 0;

  static SqlInput Text(int placeholder, const std::string& text) {
    return {placeholder, Kind::kText, text, 0};
  }
  static SqlInput Int16(int placeholder, int16_t number) {
    return {placeholder, Kind::kInt16, std::string(), number};
  }
  static SqlInput Int32(int placeholder, int32_t number) {
    return {placeholder, Kind::kInt32, std::string(), number};
  }
};
using SqlInputs = std::vector<SqlInput>;

// One output column, in select-list order. A longer text is cut to maxChars bytes; a whole text
// arrives as stored, however long, zero bytes included.
struct SqlColumn {
  enum class Kind { kText, kWholeText, kInt16, kInt32 };
  Kind kind = Kind::kText;
  size_t maxChars = 0;

  static SqlColumn Text(size_t maxChars) { return {Kind::kText, maxChars}; }
  static SqlColumn WholeText() { return {Kind::kWholeText, 0}; }
  static SqlColumn Int16() { return {Kind::kInt16, 0}; }
  static SqlColumn Int32() { return {Kind::kInt32, 0}; }
};
using SqlColumns = std::vector<SqlColumn>;

// sqlcode of the first diagnostic record of `handle`: the native error number negated, or
// kSqlDriverError when the record carries none. The record's SQL state and message wait for
// TakeDiagnostic.
int DiagnosticCode(SQLSMALLINT handleType, SQLHANDLE handle);
// The SQL state and message the last DiagnosticCode of this thread read (empty when none since
// the last take), and forgets them.
DbDiagnostic TakeDiagnostic();

// Executes an update (texts of the session's dialect). 0, 1403 when it matched no row, or the
// negative error code.
int ExecuteUpdate(SqlSession& session, const std::string& text, const SqlInputs& inputs);

// Executes a statement without result rows and without looking at row counts.
int ExecuteStatement(SqlSession& session, const std::string& text, const SqlInputs& inputs);

// Single-row select: `row` gets one value per column (empty and 0 unless the result is 0).
// 1403 without a row, kSqlTooManyRows with more than one.
int SelectSingleRow(SqlSession& session, const std::string& text, const SqlInputs& inputs,
                    const SqlColumns& columns, SqlRow& row);

// Reads every row of a query. On failure `rows` is empty.
int SelectRows(SqlSession& session, const std::string& text, const SqlInputs& inputs,
               const SqlColumns& columns, std::vector<SqlRow>& rows);

// Commits or rolls back the transaction; 0 or the negative code.
int EndTransaction(SqlSession& session, bool commit);

// Sets how long statements of this session wait for another session's lock (where the dialect
// can limit it). For tests that must not wait for the production limit.
int SqlSetLockTimeout(RunContext& ctx, int milliseconds);

}  // namespace kestrov
