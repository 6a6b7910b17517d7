/*
 * Opens the run's ODBC session. SQL_Connect first checks the schema name, then builds a SqlSession
 * through OpenSession, which allocates the environment and connection handles, connects, reads the
 * dialect from the driver's DBMS name, turns autocommit off and switches the schema, in that
 * order. Only a fully opened session is moved into ctx.db. On failure the session is deleted, and
 * its words, with the password masked, go to ctx.dbLoginDiagnostic. SQL_LastDiagnostic reads the
 * session's words when there is a session and the login's otherwise.
 */
#include "db/sql_hlp.h"

#include "base/text.h"
#include "db/dialect.h"
#include "db/sql_session.h"

namespace kestrov {

namespace {

SQLCHAR* Chars(const std::string& text) {
  // ODBC takes non-const SQLCHAR pointers. The pointer is valid only while `text` lives unchanged.
  return reinterpret_cast<SQLCHAR*>(const_cast<char*>(text.c_str()));
}

int SwitchSchema(SqlSession& session, const std::string& schema) {
  SchemaSwitch steps = SchemaSwitchSteps(session.dialect, schema);
  for (const SessionStep& step : steps.steps) {
    SqlInputs inputs;
    if (step.bindsSchema) inputs.push_back(SqlInput::Text(0, schema));
    if (step.mustFindRow) {
      SqlRow row;
      // A check step reads one text column of up to 128 characters. Its finding no row becomes
      // kSqlSchemaNotFound rather than 1403.
      int code = SelectSingleRow(session, step.text, inputs, {SqlColumn::Text(128)}, row);
      if (code == kSqlNoData) return kSqlSchemaNotFound;
      if (code != 0) return code;
    } else if (int code = ExecuteStatement(session, step.text, inputs)) {
      return code;
    }
  }
  // The commit runs only where the dialect's session settings are transactional. Otherwise the
  // settings stand without one.
  return steps.commitAfter ? EndTransaction(session, true) : 0;
}

}  // namespace

namespace {

// Opens `session`: connect, dialect, autocommit off, schema. 0 or the failed step's code.
int OpenSession(SqlSession& session, const std::string& user, const std::string& password,
                const std::string& alias, const std::string& schema) {
  // On failure the handle is set back to null, so the session holds no environment handle.
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &session.env))) {
    session.env = SQL_NULL_HENV;
    return kSqlDriverError;
  }
  SQLSetEnvAttr(session.env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, session.env, &session.dbc))) {
    session.dbc = SQL_NULL_HDBC;
    return DiagnosticCode(SQL_HANDLE_ENV, session.env);
  }
  SQLRETURN rc = SQLConnect(session.dbc, Chars(alias), SQL_NTS, Chars(user), SQL_NTS,
                            Chars(password), SQL_NTS);
  if (!SQL_SUCCEEDED(rc)) return DiagnosticCode(SQL_HANDLE_DBC, session.dbc);
  session.connected = true;

  SQLCHAR name[128] = {0};
  SQLSMALLINT length = 0;
  // The name buffer starts zero-filled, so the DBMS name read into it is a terminated text.
  rc = SQLGetInfo(session.dbc, SQL_DBMS_NAME, name, sizeof name, &length);
  if (!SQL_SUCCEEDED(rc)) return DiagnosticCode(SQL_HANDLE_DBC, session.dbc);
  // The dialect must be known here, because SwitchSchema picks its steps by session.dialect.
  if (!DialectFromDbmsName(reinterpret_cast<const char*>(name), session.dialect))
    return kSqlUnsupportedDbms;

  // Autocommit goes off before the schema switch, so the switch's statements run in a transaction
  // that commitAfter decides.
  rc = SQLSetConnectAttr(session.dbc, SQL_ATTR_AUTOCOMMIT,
                         reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), SQL_IS_UINTEGER);
  if (!SQL_SUCCEEDED(rc)) return DiagnosticCode(SQL_HANDLE_DBC, session.dbc);

  return SwitchSchema(session, schema);
}

// A driver may repeat what it was given; the password never reaches a log.
std::string WithoutPassword(std::string text, const std::string& password) {
  if (password.empty()) return text;
  // The search resumes right after the eight-character mask, so the mask itself is never searched
  // again.
  for (size_t at = text.find(password); at != std::string::npos;
       at = text.find(password, at + 8)) {
    text.replace(at, password.size(), "********");
  }
  return text;
}

}  // namespace

int SQL_Connect(RunContext& ctx, const std::string& user, const std::string& password,
                const std::string& alias, const std::string& schema) {
  // Dropping the old session first means a failed login leaves ctx without any session.
  ctx.db.reset();
  ctx.dbLoginDiagnostic = DbDiagnostic();
  // The schema name becomes part of a statement text: nothing else may reach the database.
  if (!IsPlainIdentifier(schema)) {
    ctx.dbLoginDiagnostic.message = "Schema-Name ist kein einfacher Bezeichner (A-Z, 0-9, _, $, #)";
    return kSqlBadSchemaName;
  }

  SqlSessionPtr session(new SqlSession, {[](SqlSession* s) { delete s; }});
  TakeDiagnostic();
  int code = OpenSession(*session, user, password, alias, schema);
  if (code != 0) {
    // A failed schema switch has handed its words to the session already.
    DbDiagnostic words = TakeDiagnostic();
    if (words.empty()) words = session->lastDiagnostic;
    // Codes of our own have no words of the driver.
    if (words.empty() && code == kSqlSchemaNotFound)
      words.message = "Schema " + schema + " existiert nicht";
    if (words.empty() && code == kSqlUnsupportedDbms)
      words.message = "Datenbanksystem nicht unterstuetzt";
    words.message = WithoutPassword(std::move(words.message), password);
    ctx.dbLoginDiagnostic = std::move(words);
    return code;
  }
  // The session reaches ctx only after every step has succeeded.
  ctx.db = std::move(session);
  return 0;
}

const DbDiagnostic& SQL_LastDiagnostic(const RunContext& ctx) {
  return ctx.db ? ctx.db->lastDiagnostic : ctx.dbLoginDiagnostic;
}

std::string DbDiagnosticText(const DbDiagnostic& words) {
  // For example, state "08001" and message "x" give "08001 x".
  if (words.state.empty()) return words.message;
  return words.state + " " + words.message;
}

int SQL_Commit(RunContext& ctx) {
  if (!ctx.db) return 0;
  // This reverses the usual 0-is-success rule: 1 means committed, and having no session counts as
  // 0.
  return EndTransaction(*ctx.db, true) == 0 ? 1 : 0;
}

std::string& RTrim(std::string& text) {
  size_t end = text.find_last_not_of(" \t");
  // A text of only blanks and tabs gives npos and is emptied entirely, for example "AB \t" becomes
  // "AB" and "   " becomes "".
  text.erase(end == std::string::npos ? 0 : end + 1);
  return text;
}

}  // namespace kestrov
