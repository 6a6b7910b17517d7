/* The database work of one Typ 30 run and nothing else: log in to the data source, mark the
 * terminal's activity as started, read the licensed versions, mark it as ended, each in a
 * transaction of its own, and log out. The second reference point of bench/short_run_bench.sh
 * (which builds it with the system's C compiler against the driver manager): what the ODBC
 * driver manager, the driver and the database cost a run before the program does anything of
 * its own.
 *
 *   minimal_odbc_client DATA_SOURCE USER PASSWORD TERMINAL      (exit status 0 when all worked)
 */
#include <sql.h>
#include <sqlext.h>
#include <string.h>

/* Runs `text` with the terminal's name bound to its last parameter and commits; 0 on success. */
static int run(SQLHDBC dbc, const char *text, const char *terminal) {
  SQLHSTMT statement;
  SQLLEN length = (SQLLEN)strlen(terminal);
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &statement))) return -1;
  int ok = SQL_SUCCEEDED(SQLPrepare(statement, (SQLCHAR *)text, SQL_NTS));
  SQLSMALLINT parameters = 0;
  if (ok) ok = SQL_SUCCEEDED(SQLNumParams(statement, &parameters));
  if (ok && parameters > 0) {
    ok = SQL_SUCCEEDED(SQLBindParameter(statement, (SQLUSMALLINT)parameters, SQL_PARAM_INPUT,
                                        SQL_C_CHAR, SQL_VARCHAR, (SQLULEN)length, 0,
                                        (SQLPOINTER)terminal, length, &length));
  }
  if (ok) {
    SQLRETURN rc = SQLExecute(statement);
    ok = SQL_SUCCEEDED(rc) || rc == SQL_NO_DATA;
  }
  while (ok && SQL_SUCCEEDED(SQLFetch(statement))) {
  }
  SQLFreeHandle(SQL_HANDLE_STMT, statement);
  if (!SQL_SUCCEEDED(SQLEndTran(SQL_HANDLE_DBC, dbc, ok ? SQL_COMMIT : SQL_ROLLBACK))) return -1;
  return ok ? 0 : -1;
}

int main(int argc, char **argv) {
  if (argc != 5) return 2;
  SQLHENV env;
  SQLHDBC dbc;
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env))) return 1;
  SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, (SQLPOINTER)SQL_OV_ODBC3, 0);
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc))) return 1;
  if (!SQL_SUCCEEDED(SQLConnect(dbc, (SQLCHAR *)argv[1], SQL_NTS, (SQLCHAR *)argv[2], SQL_NTS,
                                (SQLCHAR *)argv[3], SQL_NTS))) {
    return 1;
  }
  SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_OFF, 0);
  int failed = run(dbc,
                   "update KVR1140TRM set TrmDtd='20000101000000',TrmDbe='bench',TrmDnm='x',"
                   "TrmDtp=30,TrmDst=null,TrmDpg=0,TrmDac=1 where TrmNam=?",
                   argv[4]) != 0;
  failed |= run(dbc,
                "select distinct LizVer from KVR110LIZ where LizPrd like 'KVR1%' or LizPrd like "
                "'KVR2%' or LizPrd like 'KVR3%' or LizPrd like 'KVR4%' or LizPrd like 'KVR5%'",
                "") != 0;
  failed |= run(dbc, "update KVR1140TRM set TrmDtd='20000101000000',TrmDac=0 where TrmNam=?",
                argv[4]) != 0;
  SQLDisconnect(dbc);
  SQLFreeHandle(SQL_HANDLE_DBC, dbc);
  SQLFreeHandle(SQL_HANDLE_ENV, env);
  return failed ? 1 : 0;
}
