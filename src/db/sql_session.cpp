#include "db/sql_session.h"

#include <algorithm>
#include <cstring>

#include "db/sql_hlp.h"
#include "db/sql_text.h"

namespace kestrov {

namespace {

// The driver's words on the failure DiagnosticCode has just read, until the public function that
// called it hands them to its session (TakeDiagnostic). Lives only within one call of this module.
thread_local DbDiagnostic diagnosticScratch;

// Frees its statement handle when it goes out of scope, which ends the statement's result set
// before any end of transaction.
struct StatementHandle {
  SQLHSTMT handle = SQL_NULL_HSTMT;
  StatementHandle() = default;
  StatementHandle(const StatementHandle&) = delete;
  StatementHandle& operator=(const StatementHandle&) = delete;
  ~StatementHandle() {
    if (handle != SQL_NULL_HSTMT) SQLFreeHandle(SQL_HANDLE_STMT, handle);
  }
};

// Input buffers; the driver reads them during the execute.
struct BoundInput {
  std::string text;
  SQLSMALLINT int16 = 0;
  SQLINTEGER int32 = 0;
  SQLLEN indicator = 0;
};

SQLCHAR* Chars(const std::string& text) {
  return reinterpret_cast<SQLCHAR*>(const_cast<char*>(text.c_str()));
}

const SqlInput* FindInput(const SqlInputs& inputs, int placeholder) {
  for (const SqlInput& input : inputs) {
    if (input.placeholder == placeholder) return &input;
  }
  return nullptr;
}

// Allocates the statement, binds the inputs in the order of their placeholders and executes.
// Returns 0 (with `executed` SQL_SUCCESS, SQL_SUCCESS_WITH_INFO or SQL_NO_DATA) or the code.
int Execute(SqlSession& session, const std::string& text, const SqlInputs& inputs,
            StatementHandle& statement, SQLRETURN& executed) {
  if (!session.connected) return kSqlNotConnected;
  OdbcText odbc = ToOdbcText(text);
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, session.dbc, &statement.handle))) {
    statement.handle = SQL_NULL_HSTMT;
    return DiagnosticCode(SQL_HANDLE_DBC, session.dbc);
  }
  std::vector<BoundInput> bound(odbc.placeholders.size());
  for (size_t i = 0; i < odbc.placeholders.size(); ++i) {
    const SqlInput* input = FindInput(inputs, odbc.placeholders[i]);
    if (input == nullptr) return kSqlDriverError;  // a statement text without its input
    BoundInput& b = bound[i];
    SQLUSMALLINT position = static_cast<SQLUSMALLINT>(i + 1);
    SQLRETURN rc = SQL_ERROR;
    switch (input->kind) {
      case SqlInput::Kind::kText: {
        b.text = input->text;
        SQLULEN size = b.text.empty() ? 1 : b.text.size();
        b.indicator = b.text.empty() ? SQL_NULL_DATA : static_cast<SQLLEN>(b.text.size());
        rc = SQLBindParameter(statement.handle, position, SQL_PARAM_INPUT, SQL_C_CHAR,
                              size > 4000 ? SQL_LONGVARCHAR : SQL_VARCHAR, size, 0, Chars(b.text),
                              static_cast<SQLLEN>(b.text.size() + 1), &b.indicator);
        break;
      }
      case SqlInput::Kind::kInt16:
        b.int16 = static_cast<SQLSMALLINT>(input->number);
        rc = SQLBindParameter(statement.handle, position, SQL_PARAM_INPUT, SQL_C_SSHORT,
                              SQL_SMALLINT, 5, 0, &b.int16, 0, &b.indicator);
        break;
      case SqlInput::Kind::kInt32:
        b.int32 = static_cast<SQLINTEGER>(input->number);
        rc = SQLBindParameter(statement.handle, position, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER,
                              10, 0, &b.int32, 0, &b.indicator);
        break;
    }
    if (!SQL_SUCCEEDED(rc)) return DiagnosticCode(SQL_HANDLE_STMT, statement.handle);
  }
  executed = SQLExecDirect(statement.handle, Chars(odbc.text), SQL_NTS);
  if (SQL_SUCCEEDED(executed) || executed == SQL_NO_DATA) return 0;
  if (executed == SQL_ERROR) return DiagnosticCode(SQL_HANDLE_STMT, statement.handle);
  return kSqlDriverError;  // data at execution or asynchronous: never asked for
}

// Reads the current row's columns; NULL gives empty text or 0 whatever the driver left in the
// buffer.
int ReadRow(SQLHSTMT statement, const SqlColumns& columns, SqlRow& row) {
  row.assign(columns.size(), SqlValue());
  for (size_t i = 0; i < columns.size(); ++i) {
    SQLUSMALLINT position = static_cast<SQLUSMALLINT>(i + 1);
    SQLLEN indicator = 0;
    SQLRETURN rc = SQL_ERROR;
    SqlValue& value = row[i];
    switch (columns[i].kind) {
      case SqlColumn::Kind::kText: {
        std::vector<char> buffer(columns[i].maxChars + 1, '\0');
        rc = SQLGetData(statement, position, SQL_C_CHAR, buffer.data(),
                        static_cast<SQLLEN>(buffer.size()), &indicator);
        // A longer value arrives cut to the buffer (a warning, not an error).
        if (SQL_SUCCEEDED(rc) && indicator != SQL_NULL_DATA)
          value.text.assign(buffer.data(), strnlen(buffer.data(), columns[i].maxChars));
        break;
      }
      case SqlColumn::Kind::kWholeText: {
        // Piece by piece: each call gives the next part and, while more follows, a warning.
        char buffer[1024];
        for (;;) {
          rc = SQLGetData(statement, position, SQL_C_CHAR, buffer,
                          static_cast<SQLLEN>(sizeof buffer), &indicator);
          if (!SQL_SUCCEEDED(rc) || indicator == SQL_NULL_DATA) break;
          const size_t room = sizeof buffer - 1;  // the driver ends each part with a zero
          const bool more =
              rc != SQL_SUCCESS &&
              (indicator == SQL_NO_TOTAL || static_cast<size_t>(indicator) > room);
          const size_t length = more ? room
                                : indicator == SQL_NO_TOTAL
                                    ? strnlen(buffer, room)
                                    : std::min(static_cast<size_t>(indicator), room);
          value.text.append(buffer, length);
          if (!more || rc == SQL_SUCCESS) break;
        }
        if (rc == SQL_NO_DATA) rc = SQL_SUCCESS;
        break;
      }
      case SqlColumn::Kind::kInt16: {
        SQLSMALLINT number = 0;
        rc = SQLGetData(statement, position, SQL_C_SSHORT, &number, 0, &indicator);
        if (SQL_SUCCEEDED(rc) && indicator != SQL_NULL_DATA) value.number = number;
        break;
      }
      case SqlColumn::Kind::kInt32: {
        SQLINTEGER number = 0;
        rc = SQLGetData(statement, position, SQL_C_SLONG, &number, 0, &indicator);
        if (SQL_SUCCEEDED(rc) && indicator != SQL_NULL_DATA) value.number = number;
        break;
      }
    }
    if (rc == SQL_ERROR) return DiagnosticCode(SQL_HANDLE_STMT, statement);
  }
  return 0;
}

int FetchCode(SQLHSTMT statement, SQLRETURN rc) {
  if (SQL_SUCCEEDED(rc)) return 0;
  if (rc == SQL_NO_DATA) return kSqlNoData;
  return rc == SQL_ERROR ? DiagnosticCode(SQL_HANDLE_STMT, statement) : kSqlDriverError;
}

int SelectSingleRowInStatement(SqlSession& session, const std::string& text,
                               const SqlInputs& inputs, const SqlColumns& columns, SqlRow& row) {
  StatementHandle statement;
  SQLRETURN executed = SQL_SUCCESS;
  if (int code = Execute(session, text, inputs, statement, executed)) return code;
  if (executed == SQL_NO_DATA) return kSqlNoData;
  if (int code = FetchCode(statement.handle, SQLFetch(statement.handle))) return code;
  if (int code = ReadRow(statement.handle, columns, row)) return code;
  int more = FetchCode(statement.handle, SQLFetch(statement.handle));
  if (more == 0) return kSqlTooManyRows;
  return more == kSqlNoData ? 0 : more;
}

int SelectRowsInStatement(SqlSession& session, const std::string& text, const SqlInputs& inputs,
                          const SqlColumns& columns, std::vector<SqlRow>& rows) {
  StatementHandle statement;
  SQLRETURN executed = SQL_SUCCESS;
  if (int code = Execute(session, text, inputs, statement, executed)) return code;
  if (executed == SQL_NO_DATA) return 0;
  for (;;) {
    int code = FetchCode(statement.handle, SQLFetch(statement.handle));
    if (code == kSqlNoData) return 0;
    if (code != 0) return code;
    rows.emplace_back();
    if (int read = ReadRow(statement.handle, columns, rows.back())) return read;
  }
}

// Keeps the driver's words on a failed call for the caller's log line (SQL_LastDiagnostic); a
// success, no row, or a code of our own leaves nothing of an earlier failure.
int Remember(SqlSession& session, int code) {
  DbDiagnostic words = TakeDiagnostic();
  session.lastDiagnostic = code < 0 ? std::move(words) : DbDiagnostic();
  return code;
}

// A session that has written nothing since its last commit ends the transaction its read
// opened; with uncommitted writes the transaction must stay, and it holds its locks anyway.
void EndReadTransaction(SqlSession& session) {
  if (session.connected && !session.pendingWrites)
    SQLEndTran(SQL_HANDLE_DBC, session.dbc, SQL_COMMIT);
}

}  // namespace

SqlSession::~SqlSession() {
  if (connected) {
    SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_ROLLBACK);
    SQLDisconnect(dbc);
  }
  if (dbc != SQL_NULL_HDBC) SQLFreeHandle(SQL_HANDLE_DBC, dbc);
  if (env != SQL_NULL_HENV) SQLFreeHandle(SQL_HANDLE_ENV, env);
}

int DiagnosticCode(SQLSMALLINT handleType, SQLHANDLE handle) {
  SQLCHAR state[6];
  SQLCHAR message[SQL_MAX_MESSAGE_LENGTH];
  SQLINTEGER native = 0;
  SQLSMALLINT length = 0;
  // The driver manager may put records of its own (native 0) before the driver's.
  for (SQLSMALLINT record = 1;; ++record) {
    SQLRETURN rc =
        SQLGetDiagRec(handleType, handle, record, state, &native, message, sizeof message, &length);
    if (!SQL_SUCCEEDED(rc)) return kSqlDriverError;
    // The record that gives the code tells why; without a native number, the first one does.
    if (record == 1 || native != 0) {
      const char* stateText = reinterpret_cast<const char*>(state);
      const char* messageText = reinterpret_cast<const char*>(message);
      diagnosticScratch = {std::string(stateText, strnlen(stateText, 5)),
                           std::string(messageText, strnlen(messageText, sizeof message))};
    }
    if (native > 0) return -static_cast<int>(native);
    if (native < 0) return static_cast<int>(native);
  }
}

DbDiagnostic TakeDiagnostic() {
  DbDiagnostic words = std::move(diagnosticScratch);
  diagnosticScratch = DbDiagnostic();
  return words;
}

int ExecuteUpdate(SqlSession& session, const std::string& text, const SqlInputs& inputs) {
  bool hadPendingWrites = session.pendingWrites;
  int code = 0;
  {
    StatementHandle statement;
    SQLRETURN executed = SQL_SUCCESS;
    if (session.connected) session.pendingWrites = true;
    code = Remember(session, Execute(session, text, inputs, statement, executed));
    SQLLEN count = -1;
    if (code == 0 && (executed == SQL_NO_DATA ||
                      (SQL_SUCCEEDED(SQLRowCount(statement.handle, &count)) && count == 0)))
      code = kSqlNoData;
  }
  // An update that changed nothing in a transaction that holds nothing else ends it, so that
  // its locks (SQLite locks the whole database) do not keep other sessions from committing.
  if (code != 0 && !hadPendingWrites && session.connected) {
    if (SQL_SUCCEEDED(SQLEndTran(SQL_HANDLE_DBC, session.dbc, SQL_ROLLBACK)))
      session.pendingWrites = false;
  }
  return code;
}

int ExecuteStatement(SqlSession& session, const std::string& text, const SqlInputs& inputs) {
  int code = 0;
  {
    StatementHandle statement;
    SQLRETURN executed = SQL_SUCCESS;
    code = Execute(session, text, inputs, statement, executed);
  }
  return Remember(session, code);
}

int SelectSingleRow(SqlSession& session, const std::string& text, const SqlInputs& inputs,
                    const SqlColumns& columns, SqlRow& row) {
  row.assign(columns.size(), SqlValue());
  int code = SelectSingleRowInStatement(session, text, inputs, columns, row);
  if (code != 0) row.assign(columns.size(), SqlValue());
  Remember(session, code);
  EndReadTransaction(session);
  return code;
}

int SelectRows(SqlSession& session, const std::string& text, const SqlInputs& inputs,
               const SqlColumns& columns, std::vector<SqlRow>& rows) {
  rows.clear();
  int code = SelectRowsInStatement(session, text, inputs, columns, rows);
  if (code != 0) rows.clear();
  Remember(session, code);
  EndReadTransaction(session);
  return code;
}

int EndTransaction(SqlSession& session, bool commit) {
  if (!session.connected) return kSqlNotConnected;
  SQLRETURN rc = SQLEndTran(SQL_HANDLE_DBC, session.dbc, commit ? SQL_COMMIT : SQL_ROLLBACK);
  if (!SQL_SUCCEEDED(rc)) return Remember(session, DiagnosticCode(SQL_HANDLE_DBC, session.dbc));
  if (commit && session.pendingWrites) session.committedWrites = true;
  session.pendingWrites = false;
  return 0;
}

int SqlSetLockTimeout(RunContext& ctx, int milliseconds) {
  if (!ctx.db) return kSqlNotConnected;
  std::string text = LockTimeoutText(ctx.db->dialect, milliseconds);
  if (text.empty()) return 0;
  if (int code = ExecuteStatement(*ctx.db, text, {})) return code;
  // The setting is transactional where the dialect has transactional settings.
  return ctx.db->pendingWrites ? 0 : EndTransaction(*ctx.db, true);
}

}  // namespace kestrov
