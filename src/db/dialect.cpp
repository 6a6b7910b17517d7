/*
 * Maps each database dialect to its SQL texts and to the statements that set up a session after
 * login. The three statement tables are indexed by the Statement enumerators. The Oracle table is
 * the base; the PostgreSQL table reuses its entries wherever they fit and rewrites only the date
 * arithmetic; the SQLite table drops the schema prefix and the into clauses. A caller first turns
 * the DBMS name reported by the driver into a Dialect with DialectFromDbmsName, then fetches texts
 * through StatementText or VersionQueryText. SchemaSwitchSteps, LockTimeoutText and
 * CommitsStartMarkAtOnce describe, per dialect, how the session is prepared and when it commits.
 */
#include "db/dialect.h"

#include <build_settings.h>

#include <array>
#include <cctype>
#include <cstddef>

namespace kestrov {

namespace {

using StatementTable = std::array<std::string, static_cast<size_t>(Statement::kCount)>;

// The installation's texts, as its Oracle database receives them. Other dialects are
// derived from these and must give the same rows and values.
const StatementTable kOracle = {
    // kUpdateTrmStart
    "update KAVRIMON.KVR1140TRM  set TrmDtd=:b0,TrmDbe=:b1,TrmDnm=:b2,TrmDtp=:b3,TrmDst=null "
    ",TrmDpg=0,TrmDac=1 where TrmNam=:b4",
    // kUpdateTrmStatus
    "update KAVRIMON.KVR1140TRM  set TrmDtd=:b0,TrmDst=:b1,TrmDpg=:b2 where TrmNam=:b3",
    // kUpdateTrmEnde
    "update KAVRIMON.KVR1140TRM  set TrmDtd=:b0,TrmDac=0 where TrmNam=:b1",
    // kSelectProfil
    "select TO_CHAR(DdlDtv,'DD.MM.YYYY') ,TO_CHAR(DdlDtb,'DD.MM.YYYY') "
    ",TO_CHAR(DdlUzv,'HH24:MI:SS') ,TO_CHAR(DdlUzb,'HH24:MI:SS') ,(DdlDtb-DdlDtv) ,DdlZag "
    "into :b0:b1,:b2:b3,:b4:b5,:b6:b7,:b8:b9,:b10:b11  from KAVRIMON.G2006DatDnlLst "
    "where (DdlNam=:b12 and DdlTyp=:b13)",
    // kSelectProfilTenant
    "select TO_CHAR(DdlDtv,'DD.MM.YYYY') ,TO_CHAR(DdlDtb,'DD.MM.YYYY') "
    ",TO_CHAR(DdlUzv,'HH24:MI:SS') ,TO_CHAR(DdlUzb,'HH24:MI:SS') ,(DdlDtb-DdlDtv) ,DdlZag "
    "into :b0:b1,:b2:b3,:b4:b5,:b6:b7,:b8:b9,:b10:b11  from KAVRIMON.G2006DatDnlLst "
    "where (((DdlNam=:b12 and DdlTyp=:b13) and DdlLiz=:b14) and DdlMnd=:b15)",
    // kSelectRestlaufzeit
    "select TO_CHAR((sysdate-1),'DDMMYYYY') ,(DdlDtb-to_date((sysdate-1))) into :b0:b1,:b2:b3  "
    "from KAVRIMON.G2006DatDnlLst where (((DdlNam=:b4 and DdlTyp=:b5) and "
    "DdlDtv<to_date(sysdate)) and (DdlDtb>=to_date(sysdate) or DdlDtb is null ))",
    // kSelectRestlaufzeitTenant
    "select TO_CHAR((sysdate-1),'DDMMYYYY') ,(DdlDtb-to_date((sysdate-1))) into :b0:b1,:b2:b3  "
    "from KAVRIMON.G2006DatDnlLst where (((((DdlNam=:b4 and DdlTyp=:b5) and "
    "DdlDtv<to_date(sysdate)) and (DdlDtb>=to_date(sysdate) or DdlDtb is null )) and "
    "DdlLiz=:b6) and DdlMnd=:b7)",
    // kOpenDnllst
    "select DdlTyp ,DdlNam ,TrdTxt ,DdlDnm ,DdlDtb  from KAVRIMON.G2006DatDnlLst "
    ",KAVRIMON.O2006TrmDatei where ((((((DdlTyp>1 and DdlTyp<8) and (DdlDtb is null  or "
    "(DdlDtb-ddlDtv)>731)) and (DdlDtb>=to_date(sysdate) or DdlDtb is null )) and DdlTrm=:b0) "
    "and TrdNam=DdlDnm) and TrdTyp=DdlTyp) order by DdlTrm,DdlTyp",
    // kOpenDnllstTenant
    "select DdlTyp ,DdlNam ,TrdTxt ,DdlDnm ,DdlDtb  from KAVRIMON.G2006DatDnlLst "
    ",KAVRIMON.O2006TrmDatei where (((((((((DdlTyp>1 and DdlTyp<8) and (DdlDtb is null  or "
    "(DdlDtb-ddlDtv)>731)) and (DdlDtb>=to_date(sysdate) or DdlDtb is null )) and DdlTrm=:b0) "
    "and TrdNam=DdlDnm) and TrdTyp=DdlTyp) and DdlLiz=:b1) and DdlMnd=:b2) and DdlMnd=TrdMnd) "
    "order by DdlTrm,DdlTyp",
    // kOpenTxtlst
    "select TxtLfd ,TxtTxt ,TxtAus  from KAVRIMON.G2006TxtDnlLst where (TxtNam=:b0 and "
    "TxtTyp=:b1) order by TxtLfd",
    // kOpenTxtlstTenant
    "select TxtLfd ,TxtTxt ,TxtAus  from KAVRIMON.G2006TxtDnlLst where (((TxtNam=:b0 and "
    "TxtTyp=:b1) and TxtLiz=:b2) and TxtMnd=:b3) order by TxtLfd",
    // kSelectTenantKeys
    "select TrmLiz ,TrmMnd into :b0:b1,:b2:b3  from KAVRIMON.KVR1140TRM where TrmNam=:b4",
    // kVersionQueryHead
    "select distinct LizVer into :b0:b1  from KAVRIMON.KVR110LIZ where ",
    // kSelectTerminalNames
    "select TrmNam into :b0:b1  from KAVRIMON.KVR1140TRM order by TrmNam",
};

// Date arithmetic on timestamp(0) columns: a difference is an interval, counted here in whole
// days; to_date(sysdate) is current_date. Everything else is the Oracle text.
const StatementTable kPostgreSql = {
    // kUpdateTrmStart
    kOracle[0],
    // kUpdateTrmStatus
    kOracle[1],
    // kUpdateTrmEnde
    kOracle[2],
    // kSelectProfil
    "select TO_CHAR(DdlDtv,'DD.MM.YYYY') ,TO_CHAR(DdlDtb,'DD.MM.YYYY') "
    ",TO_CHAR(DdlUzv,'HH24:MI:SS') ,TO_CHAR(DdlUzb,'HH24:MI:SS') "
    ",CAST(trunc(extract(epoch from (DdlDtb-DdlDtv))/86400) AS integer) ,DdlZag "
    " from KAVRIMON.G2006DatDnlLst where (DdlNam=:b12 and DdlTyp=:b13)",
    // kSelectProfilTenant
    "select TO_CHAR(DdlDtv,'DD.MM.YYYY') ,TO_CHAR(DdlDtb,'DD.MM.YYYY') "
    ",TO_CHAR(DdlUzv,'HH24:MI:SS') ,TO_CHAR(DdlUzb,'HH24:MI:SS') "
    ",CAST(trunc(extract(epoch from (DdlDtb-DdlDtv))/86400) AS integer) ,DdlZag "
    " from KAVRIMON.G2006DatDnlLst "
    "where (((DdlNam=:b12 and DdlTyp=:b13) and DdlLiz=:b14) and DdlMnd=:b15)",
    // kSelectRestlaufzeit
    "select TO_CHAR((current_date-1),'DDMMYYYY') "
    ",CAST(trunc(extract(epoch from (DdlDtb-CAST((current_date-1) AS timestamp)))/86400) AS "
    "integer)  from KAVRIMON.G2006DatDnlLst where (((DdlNam=:b4 and DdlTyp=:b5) and "
    "DdlDtv<current_date) and (DdlDtb>=current_date or DdlDtb is null ))",
    // kSelectRestlaufzeitTenant
    "select TO_CHAR((current_date-1),'DDMMYYYY') "
    ",CAST(trunc(extract(epoch from (DdlDtb-CAST((current_date-1) AS timestamp)))/86400) AS "
    "integer)  from KAVRIMON.G2006DatDnlLst where (((((DdlNam=:b4 and DdlTyp=:b5) and "
    "DdlDtv<current_date) and (DdlDtb>=current_date or DdlDtb is null )) and DdlLiz=:b6) and "
    "DdlMnd=:b7)",
    // kOpenDnllst
    "select DdlTyp ,DdlNam ,TrdTxt ,DdlDnm ,DdlDtb  from KAVRIMON.G2006DatDnlLst "
    ",KAVRIMON.O2006TrmDatei where ((((((DdlTyp>1 and DdlTyp<8) and (DdlDtb is null  or "
    "(DdlDtb-ddlDtv)>interval '731 days')) and (DdlDtb>=current_date or DdlDtb is null )) and "
    "DdlTrm=:b0) and TrdNam=DdlDnm) and TrdTyp=DdlTyp) order by DdlTrm,DdlTyp",
    // kOpenDnllstTenant
    "select DdlTyp ,DdlNam ,TrdTxt ,DdlDnm ,DdlDtb  from KAVRIMON.G2006DatDnlLst "
    ",KAVRIMON.O2006TrmDatei where (((((((((DdlTyp>1 and DdlTyp<8) and (DdlDtb is null  or "
    "(DdlDtb-ddlDtv)>interval '731 days')) and (DdlDtb>=current_date or DdlDtb is null )) and "
    "DdlTrm=:b0) and TrdNam=DdlDnm) and TrdTyp=DdlTyp) and DdlLiz=:b1) and DdlMnd=:b2) and "
    "DdlMnd=TrdMnd) order by DdlTrm,DdlTyp",
    // kOpenTxtlst
    kOracle[9],
    // kOpenTxtlstTenant
    kOracle[10],
    // kSelectTenantKeys
    kOracle[11],
    // kVersionQueryHead
    kOracle[12],
    // kSelectTerminalNames
    kOracle[13],
};

// No schema prefix; dates are ISO-8601 texts compared and subtracted as Julian day numbers, so
// that a stored time part counts as in Oracle; "today" starts at local midnight.
const StatementTable kSqlite = {
    // kUpdateTrmStart
    "update KVR1140TRM  set TrmDtd=:b0,TrmDbe=:b1,TrmDnm=:b2,TrmDtp=:b3,TrmDst=null "
    ",TrmDpg=0,TrmDac=1 where TrmNam=:b4",
    // kUpdateTrmStatus
    "update KVR1140TRM  set TrmDtd=:b0,TrmDst=:b1,TrmDpg=:b2 where TrmNam=:b3",
    // kUpdateTrmEnde
    "update KVR1140TRM  set TrmDtd=:b0,TrmDac=0 where TrmNam=:b1",
    // kSelectProfil
    "select strftime('%d.%m.%Y',DdlDtv) ,strftime('%d.%m.%Y',DdlDtb) "
    ",strftime('%H:%M:%S',DdlUzv) ,strftime('%H:%M:%S',DdlUzb) "
    ",CAST(julianday(DdlDtb)-julianday(DdlDtv) AS integer) ,DdlZag  from G2006DatDnlLst "
    "where (DdlNam=:b12 and DdlTyp=:b13)",
    // kSelectProfilTenant
    "select strftime('%d.%m.%Y',DdlDtv) ,strftime('%d.%m.%Y',DdlDtb) "
    ",strftime('%H:%M:%S',DdlUzv) ,strftime('%H:%M:%S',DdlUzb) "
    ",CAST(julianday(DdlDtb)-julianday(DdlDtv) AS integer) ,DdlZag  from G2006DatDnlLst "
    "where (((DdlNam=:b12 and DdlTyp=:b13) and DdlLiz=:b14) and DdlMnd=:b15)",
    // kSelectRestlaufzeit
    "select strftime('%d%m%Y','now','localtime','-1 day') "
    ",CAST(julianday(DdlDtb)-julianday('now','localtime','start of day','-1 day') AS integer)  "
    "from G2006DatDnlLst where (((DdlNam=:b4 and DdlTyp=:b5) and "
    "julianday(DdlDtv)<julianday('now','localtime','start of day')) and "
    "(julianday(DdlDtb)>=julianday('now','localtime','start of day') or DdlDtb is null ))",
    // kSelectRestlaufzeitTenant
    "select strftime('%d%m%Y','now','localtime','-1 day') "
    ",CAST(julianday(DdlDtb)-julianday('now','localtime','start of day','-1 day') AS integer)  "
    "from G2006DatDnlLst where (((((DdlNam=:b4 and DdlTyp=:b5) and "
    "julianday(DdlDtv)<julianday('now','localtime','start of day')) and "
    "(julianday(DdlDtb)>=julianday('now','localtime','start of day') or DdlDtb is null )) and "
    "DdlLiz=:b6) and DdlMnd=:b7)",
    // kOpenDnllst
    "select DdlTyp ,DdlNam ,TrdTxt ,DdlDnm ,DdlDtb  from G2006DatDnlLst ,O2006TrmDatei "
    "where ((((((DdlTyp>1 and DdlTyp<8) and (DdlDtb is null  or "
    "(julianday(DdlDtb)-julianday(ddlDtv))>731)) and "
    "(julianday(DdlDtb)>=julianday('now','localtime','start of day') or DdlDtb is null )) and "
    "DdlTrm=:b0) and TrdNam=DdlDnm) and TrdTyp=DdlTyp) order by DdlTrm,DdlTyp",
    // kOpenDnllstTenant
    "select DdlTyp ,DdlNam ,TrdTxt ,DdlDnm ,DdlDtb  from G2006DatDnlLst ,O2006TrmDatei "
    "where (((((((((DdlTyp>1 and DdlTyp<8) and (DdlDtb is null  or "
    "(julianday(DdlDtb)-julianday(ddlDtv))>731)) and "
    "(julianday(DdlDtb)>=julianday('now','localtime','start of day') or DdlDtb is null )) and "
    "DdlTrm=:b0) and TrdNam=DdlDnm) and TrdTyp=DdlTyp) and DdlLiz=:b1) and DdlMnd=:b2) and "
    "DdlMnd=TrdMnd) order by DdlTrm,DdlTyp",
    // kOpenTxtlst
    "select TxtLfd ,TxtTxt ,TxtAus  from G2006TxtDnlLst where (TxtNam=:b0 and TxtTyp=:b1) "
    "order by TxtLfd",
    // kOpenTxtlstTenant
    "select TxtLfd ,TxtTxt ,TxtAus  from G2006TxtDnlLst where (((TxtNam=:b0 and TxtTyp=:b1) "
    "and TxtLiz=:b2) and TxtMnd=:b3) order by TxtLfd",
    // kSelectTenantKeys
    "select TrmLiz ,TrmMnd  from KVR1140TRM where TrmNam=:b4",
    // kVersionQueryHead
    "select distinct LizVer  from KVR110LIZ where ",
    // kSelectTerminalNames
    "select TrmNam  from KVR1140TRM order by TrmNam",
};

// Picks the statement table for a dialect. Oracle breaks out of the switch instead of returning
// inside it, so Oracle and any value not listed both reach the final return and get the Oracle
// texts.
const StatementTable& Table(Dialect dialect) {
  switch (dialect) {
    case Dialect::kPostgreSql:
      return kPostgreSql;
    case Dialect::kSqlite:
      return kSqlite;
    case Dialect::kOracle:
      break;
  }
  return kOracle;
}

// Compares a std::string with a C string, ignoring ASCII case. Each byte goes to std::tolower as
// unsigned char, because passing a negative char is undefined behaviour.
bool EqualsIgnoringCase(const std::string& a, const char* b) {
  size_t i = 0;
  for (; i < a.size() && b[i] != '\0'; ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  // Both strings must end at the same index, so a prefix does not count as a match. Example:
  // "postgresql" against "PostgreSQL" stops with i == 10 at both ends and is true. "PostgreSQL 16"
  // has size 13, so the loop stops at i == 10 and the result is false.
  return i == a.size() && b[i] == '\0';
}

}  // namespace

// Accepts the DBMS name only as an exact match, ignoring case, against one of three names. Any
// other text, including a name with a version appended, returns false and leaves dialect
// unchanged. The caller must therefore check the result before using dialect.
bool DialectFromDbmsName(const std::string& dbmsName, Dialect& dialect) {
  static const struct {
    const char* name;
    Dialect dialect;
  } kNames[] = {{"Oracle", Dialect::kOracle},
                {"PostgreSQL", Dialect::kPostgreSql},
                {"SQLite", Dialect::kSqlite}};
  for (const auto& entry : kNames) {
    if (EqualsIgnoringCase(dbmsName, entry.name)) {
      dialect = entry.dialect;
      return true;
    }
  }
  return false;
}

// Returns a reference into a static table, so it stays valid for the life of the program. The
// statement must be one of the enumerators before kCount, since the index is not range-checked.
const std::string& StatementText(Dialect dialect, Statement statement) {
  return Table(dialect)[static_cast<size_t>(statement)];
}

// Builds the version lookup by appending one like condition per product prefix to the head text,
// which already ends in "where ". The prefixes are spliced into the text inside quotes, not bound
// as parameters.
std::string VersionQueryText(Dialect dialect) {
  // ((((a or b) or c) or d) or e): the conditions nested from the left.
  std::string conditions;
  for (size_t i = 0; i < std::size(settings::kProductPrefixes); ++i) {
    std::string condition = std::string("LizPrd like '") + settings::kProductPrefixes[i] + "%'";
    // Each round wraps the conditions gathered so far in parentheses, so the nesting grows from
    // the left. Example with prefixes A, B and C: round 0 gives LizPrd like 'A%'. Round 1 gives
    // (LizPrd like 'A%' or LizPrd like 'B%'). Round 2 gives ((LizPrd like 'A%' or LizPrd like
    // 'B%') or LizPrd like 'C%').
    conditions = i == 0 ? condition : "(" + conditions + " or " + condition + ")";
  }
  return StatementText(dialect, Statement::kVersionQueryHead) + conditions;
}

// Accepts only a non-empty name made of ASCII letters in either case, digits, _, $ and #. Example:
// "Kav_1$#" passes. A space, quote, semicolon, hyphen, newline or any byte above 0x7F fails,
// because the checks are ranges of plain character codes.
bool IsPlainIdentifier(const std::string& name) {
  if (name.empty()) return false;
  for (char c : name) {
    bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    bool digit = c >= '0' && c <= '9';
    if (!letter && !digit && c != '_' && c != '$' && c != '#') return false;
  }
  return true;
}

// Lists the statements run after login to make the named schema current. In each dialect the
// schema name is concatenated into the text unquoted.
SchemaSwitch SchemaSwitchSteps(Dialect dialect, const std::string& schema) {
  SchemaSwitch result;
  switch (dialect) {
    case Dialect::kOracle:
      // Oracle needs a single step and no commit afterwards.
      result.steps.push_back({"ALTER SESSION SET CURRENT_SCHEMA=" + schema, false, false});
      break;
    case Dialect::kPostgreSql:
      // SET search_path accepts a schema that does not exist; the login must not. Unquoted names
      // fold to lower case, so that is the name to look for.
      result.steps.push_back(
          {"select nspname from pg_catalog.pg_namespace where nspname=lower(:b0)", true, true});
      // Runs after the existence check above, so a missing schema is found before search_path is
      // changed. The unquoted name folds to lower case, which is why the lookup compares with
      // lower(:b0).
      result.steps.push_back({"SET search_path TO " + schema, false, false});
      // The session's lock wait limit is set here from kLockTimeoutMilliseconds, so every later
      // statement waits for a row lock only that long.
      result.steps.push_back({LockTimeoutText(dialect, kLockTimeoutMilliseconds), false, false});
      // The installation's texts are Windows-1252 bytes, whatever the database's encoding.
      result.steps.push_back({"SET client_encoding TO 'WIN1252'", false, false});
      // Set only for PostgreSQL. Its SET commands are transactional and are undone if the
      // surrounding transaction rolls back.
      result.commitAfter = true;
      break;
    case Dialect::kSqlite:
      // Leaves the steps empty and commitAfter at its default.
      break;  // one database, no schemas
  }
  return result;
}

// True only for SQLite. A SQLite write locks the whole database file, so a start mark left
// uncommitted would hold back every other writer. PostgreSQL and Oracle lock only the row, so
// their start mark can wait for the next commit.
bool CommitsStartMarkAtOnce(Dialect dialect) { return dialect == Dialect::kSqlite; }

// Gives the statement that bounds lock waits for a session. Example: PostgreSQL with 300 yields
// "SET lock_timeout TO 300", and PostgreSQL reads a unitless value as milliseconds.
std::string LockTimeoutText(Dialect dialect, int milliseconds) {
  switch (dialect) {
    case Dialect::kPostgreSql:
      return "SET lock_timeout TO " + std::to_string(milliseconds);
    case Dialect::kSqlite:  // the driver waits as long as the data source's Timeout says
    case Dialect::kOracle:
      break;
  }
  // An empty text means the dialect has no such session statement. SQLite takes its limit from the
  // data source instead.
  return std::string();
}

}  // namespace kestrov
