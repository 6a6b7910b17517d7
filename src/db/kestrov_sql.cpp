/*
 * Runs the data statements over the session in ctx.db. Each function takes its dialect's text from
 * StatementText, binds its inputs by position and runs it through the sql_hlp helpers
 * (ExecuteUpdate, SelectSingleRow, SelectRows, EndTransaction). SQL_Select_Mandant fills
 * ctx.tenantLiz and ctx.tenantMnd, and whether tenantLiz is empty then decides, for the profile,
 * remaining-time and list calls, which statement form and which cursor slot are used, so it has to
 * run before them. A list is read whole when it is opened, into its SqlCursor slot in
 * ctx.db->cursors. Fetch hands out its rows by index, and close empties the slot.
 */
#include "db/kestrov_sql.h"

#include <initializer_list>
#include <string>
#include <utility>

#include "db/dialect.h"
#include "db/sql_hlp.h"
#include "db/sql_session.h"

namespace kestrov {

namespace {

// Lengths of the texts as the installation's statements deliver them.
constexpr size_t kDateChars = 10;       // "DD.MM.YYYY", or "DDMMYYYY"
constexpr size_t kTimeChars = 8;        // "HH24:MI:SS"
constexpr size_t kProfileChars = 50;    // DdlNam
constexpr size_t kFileTextChars = 99;   // TrdTxt
constexpr size_t kTextChars = 4000;     // TxtTxt
constexpr size_t kAlignmentChars = 50;  // TxtAus
constexpr size_t kVersionChars = 10;    // LizVer
constexpr size_t kTenantKeyChars = 5;   // TrmLiz, TrmMnd

// The first installation version whose tables carry the tenant columns.
constexpr char kTenantVersion[] = "05.10";

// Only tenantLiz decides. A licence key with an empty tenantMnd still takes the tenant form, and
// the empty key is then bound as NULL.
bool UseTenantForm(const RunContext& ctx) { return !ctx.tenantLiz.empty(); }

const std::string& Text(const RunContext& ctx, Statement statement) {
  return StatementText(ctx.db->dialect, statement);
}

// Characters at the given 0-based offsets and lengths; what the text does not hold stays out.
std::string Pieces(const std::string& text, std::initializer_list<std::pair<size_t, size_t>> cuts) {
  // Each cut takes up to `length` characters from its offset. An offset past the end adds nothing,
  // and substr stops at the end of the text. For example, "01.02" with cuts {0,2},{3,2},{6,4}
  // gives "0102".
  std::string out;
  for (const auto& [offset, length] : cuts) {
    if (offset < text.size()) out += text.substr(offset, length);
  }
  return out;
}

SqlCursor& Cursor(RunContext& ctx, CursorId plain, CursorId tenant) {
  // The plain and tenant forms have separate slots. A list opened in one form can be fetched and
  // closed only while tenantLiz stays empty or non-empty as it was at open.
  return ctx.db->cursors[static_cast<size_t>(UseTenantForm(ctx) ? tenant : plain)];
}

int OpenCursor(RunContext& ctx, CursorId plain, CursorId tenant, Statement plainText,
               Statement tenantText, SqlInputs inputs, const SqlColumns& columns) {
  SqlCursor& cursor = Cursor(ctx, plain, tenant);
  bool useTenant = UseTenantForm(ctx);
  // The reset also puts the read position back to the first row and marks the cursor closed until
  // the query succeeds.
  cursor = SqlCursor();  // opening an open cursor runs its query anew
  if (useTenant) {
    // The tenant keys follow the caller's inputs at the next positions. Dnllst binds the terminal
    // name as 0, so the keys become 1 and 2; Txtlst binds 0 and 1, so the keys become 2 and 3.
    int next = static_cast<int>(inputs.size());
    inputs.push_back(SqlInput::Text(next, ctx.tenantLiz));
    inputs.push_back(SqlInput::Text(next + 1, ctx.tenantMnd));
  }
  // Every row is read here into cursor.rows, so fetching never goes back to the database.
  int code = SelectRows(*ctx.db, Text(ctx, useTenant ? tenantText : plainText), inputs, columns,
                        cursor.rows);
  // Only a successful query opens the cursor. After a failure, fetch and close give
  // kSqlCursorNotOpen.
  cursor.open = code == 0;
  return code;
}

// The next row of a cursor, or the code why there is none.
int FetchRow(RunContext& ctx, CursorId plain, CursorId tenant, const SqlRow*& row) {
  // The pointer stays null on every path except a delivered row, so callers test it rather than
  // the code.
  row = nullptr;
  SqlCursor& cursor = Cursor(ctx, plain, tenant);
  if (!cursor.open) return kSqlCursorNotOpen;
  if (cursor.next >= cursor.rows.size()) return kSqlNoData;
  // The post-increment moves the position past the row it returns. Once the last row is taken, the
  // next call gives kSqlNoData.
  row = &cursor.rows[cursor.next++];
  return 0;
}

int CloseCursor(RunContext& ctx, CursorId plain, CursorId tenant) {
  SqlCursor& cursor = Cursor(ctx, plain, tenant);
  if (!cursor.open) return kSqlCursorNotOpen;
  // Closing drops the rows read at open.
  cursor = SqlCursor();
  return 0;
}

}  // namespace

int SQL_Update_TrmStart(RunContext& ctx, const std::string& terminalName,
                        const std::string& timestamp, const std::string& user,
                        const std::string& fileName, int16_t typ) {
  if (!ctx.db) return kSqlNotConnected;
  int code = ExecuteUpdate(
      *ctx.db, Text(ctx, Statement::kUpdateTrmStart),
      {SqlInput::Text(0, timestamp), SqlInput::Text(1, user), SqlInput::Text(2, fileName),
       SqlInput::Int16(3, typ), SqlInput::Text(4, terminalName)});
  // On SQLite the commit runs even when the update failed. The update's own code is returned
  // first, and the commit's code only when the update succeeded.
  if (CommitsStartMarkAtOnce(ctx.db->dialect)) {
    int committed = EndTransaction(*ctx.db, true);
    if (code == 0) code = committed;
  }
  return code;
}

int SQL_Update_TrmStatus(RunContext& ctx, const std::string& terminalName,
                         const std::string& timestamp, int32_t status, int16_t progress) {
  // This is set before the session check, so ctx keeps the run's status even without a database.
  ctx.rowStatus = status;
  if (!ctx.db) return kSqlNotConnected;
  // The update's own result does not count: what matters to the caller is that this write and
  // every earlier one are now visible to others.
  ExecuteUpdate(*ctx.db, Text(ctx, Statement::kUpdateTrmStatus),
                {SqlInput::Text(0, timestamp), SqlInput::Int32(1, status),
                 SqlInput::Int16(2, progress), SqlInput::Text(3, terminalName)});
  return EndTransaction(*ctx.db, true);
}

int SQL_Update_TrmEnde(RunContext& ctx, const std::string& terminalName,
                       const std::string& timestamp) {
  if (!ctx.db) return kSqlNotConnected;
  // The end mark stays uncommitted here. The caller's later commit, or SQL_EndMarkIfCommitted,
  // makes it visible.
  return ExecuteUpdate(*ctx.db, Text(ctx, Statement::kUpdateTrmEnde),
                       {SqlInput::Text(0, timestamp), SqlInput::Text(1, terminalName)});
}

bool SQL_EndMarkIfCommitted(RunContext& ctx, const std::string& terminalName,
                            const std::string& timestamp) {
  // Without an earlier committed write the row is left alone. The end mark's own code is ignored,
  // and only the commit decides the result.
  if (!ctx.db || !ctx.db->committedWrites) return false;
  SQL_Update_TrmEnde(ctx, terminalName, timestamp);
  return EndTransaction(*ctx.db, true) == 0;
}

bool SQL_EndMarkIfCommitted(RunContext& ctx, const std::string& terminalName,
                            const std::string& timestamp, int32_t status, int16_t progress) {
  // This is set before any check, so ctx.rowStatus takes the status even when nothing is written.
  ctx.rowStatus = status;
  if (!ctx.db || !ctx.db->committedWrites) return false;
  // The status, progress and end mark are written in one transaction and become visible together
  // with the commit below.
  ExecuteUpdate(*ctx.db, Text(ctx, Statement::kUpdateTrmStatus),
                {SqlInput::Text(0, timestamp), SqlInput::Int32(1, status),
                 SqlInput::Int16(2, progress), SqlInput::Text(3, terminalName)});
  SQL_Update_TrmEnde(ctx, terminalName, timestamp);
  return EndTransaction(*ctx.db, true) == 0;
}

int SQL_Select_Mandant(RunContext& ctx, const std::string& terminalName) {
  // Both keys are cleared first, so any failure or older installation leaves the plain statement
  // forms in effect.
  ctx.tenantLiz.clear();
  ctx.tenantMnd.clear();
  if (!ctx.db) return kSqlNotConnected;

  SqlRow version;
  int code = SelectSingleRow(*ctx.db, VersionQueryText(ctx.db->dialect), {},
                             {SqlColumn::Text(kVersionChars)}, version);
  // Versions compare as texts, byte by byte: "5.10" comes after "05.10".
  if (RTrim(version[0].text) < kTenantVersion) return code;

  SqlRow keys;
  code = SelectSingleRow(
      *ctx.db, Text(ctx, Statement::kSelectTenantKeys), {SqlInput::Text(4, terminalName)},
      {SqlColumn::Text(kTenantKeyChars), SqlColumn::Text(kTenantKeyChars)}, keys);
  // The keys are trimmed because the tenant statement forms bind them as they stand.
  ctx.tenantLiz = RTrim(keys[0].text);
  ctx.tenantMnd = RTrim(keys[1].text);
  return code;
}

int SQL_Select_Profil(RunContext& ctx, const std::string& profile, int16_t typ,
                      std::string& startDate, std::string& endDate, std::string& startTime,
                      std::string& endTime, int32_t& dayCount, int32_t& mode) {
  // The row has six entries, so the reads below have something to read when there is no session or
  // no row.
  SqlRow row(6);
  int code = kSqlNotConnected;
  if (ctx.db) {
    bool tenant = UseTenantForm(ctx);
    // The inputs are numbered from 12; the tenant keys follow as 14 and 15.
    SqlInputs inputs = {SqlInput::Text(12, profile), SqlInput::Int16(13, typ)};
    if (tenant) {
      inputs.push_back(SqlInput::Text(14, ctx.tenantLiz));
      inputs.push_back(SqlInput::Text(15, ctx.tenantMnd));
    }
    code = SelectSingleRow(
        *ctx.db, Text(ctx, tenant ? Statement::kSelectProfilTenant : Statement::kSelectProfil),
        inputs,
        {SqlColumn::Text(kDateChars), SqlColumn::Text(kDateChars), SqlColumn::Text(kTimeChars),
         SqlColumn::Text(kTimeChars), SqlColumn::Int32(), SqlColumn::Int32()},
        row);
  }
  // "DD.MM.YYYY" -> "DDMMYYYY", "HH24:MI:SS" -> "HHMI"; no row or NULL give empty texts.
  startDate = Pieces(row[0].text, {{0, 2}, {3, 2}, {6, 4}});
  endDate = Pieces(row[1].text, {{0, 2}, {3, 2}, {6, 4}});
  // For example, "14:30:00" gives "1430"; the seconds are dropped.
  startTime = Pieces(row[2].text, {{0, 2}, {3, 2}});
  endTime = Pieces(row[3].text, {{0, 2}, {3, 2}});
  dayCount = row[4].number;
  mode = row[5].number;
  return code;
}

int SQL_Select_Restlaufzeit(RunContext& ctx, const std::string& profile, int16_t typ,
                            std::string& yesterday, int32_t& dayCount) {
  if (!ctx.db) return kSqlNotConnected;
  bool tenant = UseTenantForm(ctx);
  // The profile and type are bound as 4 and 5, the tenant keys as 6 and 7.
  SqlInputs inputs = {SqlInput::Text(4, profile), SqlInput::Int16(5, typ)};
  if (tenant) {
    inputs.push_back(SqlInput::Text(6, ctx.tenantLiz));
    inputs.push_back(SqlInput::Text(7, ctx.tenantMnd));
  }
  SqlRow row;
  int code = SelectSingleRow(
      *ctx.db,
      Text(ctx, tenant ? Statement::kSelectRestlaufzeitTenant : Statement::kSelectRestlaufzeit),
      inputs, {SqlColumn::Text(kDateChars), SqlColumn::Int32()}, row);
  // Returning before the assignments keeps the caller's outputs unchanged on 1403 or an error.
  if (code != 0) return code;
  // Unlike the profile dates, this date is passed on as the statement delivers it, with no pieces
  // cut out.
  yesterday = row[0].text;
  dayCount = row[1].number;
  return 0;
}

int SQL_Open_Dnllst(RunContext& ctx, const std::string& terminalName) {
  if (!ctx.db) return kSqlNotConnected;
  // DdlDnm and DdlDtb are in the select list but never taken.
  return OpenCursor(
      ctx, CursorId::kDnllst, CursorId::kDnllstTenant, Statement::kOpenDnllst,
      Statement::kOpenDnllstTenant, {SqlInput::Text(0, terminalName)},
      {SqlColumn::Int16(), SqlColumn::Text(kProfileChars), SqlColumn::Text(kFileTextChars)});
}

int SQL_Fetch_Dnllst(RunContext& ctx, int16_t& typ, std::string& profile, std::string& fileText) {
  // The outputs are reset first, so 1403 and errors hand back 0 and empty texts.
  typ = 0;
  profile.clear();
  fileText.clear();
  if (!ctx.db) return kSqlNotConnected;
  const SqlRow* row = nullptr;
  int code = FetchRow(ctx, CursorId::kDnllst, CursorId::kDnllstTenant, row);
  if (row != nullptr) {
    // The column is read as a number and narrowed to the 16-bit type.
    typ = static_cast<int16_t>((*row)[0].number);
    profile = (*row)[1].text;
    fileText = (*row)[2].text;
  }
  return code;
}

int SQL_Close_Dnllst(RunContext& ctx) {
  if (!ctx.db) return kSqlNotConnected;
  return CloseCursor(ctx, CursorId::kDnllst, CursorId::kDnllstTenant);
}

int SQL_Open_Txtlst(RunContext& ctx, const std::string& listName, int16_t typ) {
  if (!ctx.db) return kSqlNotConnected;
  return OpenCursor(
      ctx, CursorId::kTxtlst, CursorId::kTxtlstTenant, Statement::kOpenTxtlst,
      Statement::kOpenTxtlstTenant, {SqlInput::Text(0, listName), SqlInput::Int16(1, typ)},
      {SqlColumn::Int16(), SqlColumn::Text(kTextChars), SqlColumn::Text(kAlignmentChars)});
}

int SQL_Fetch_Txtlst(RunContext& ctx, std::string& sequence, std::string& text,
                     std::string& alignment) {
  sequence.assign(1, '0');  // the number 0 as text
  text.clear();
  alignment.clear();
  if (!ctx.db) return kSqlNotConnected;
  const SqlRow* row = nullptr;
  int code = FetchRow(ctx, CursorId::kTxtlst, CursorId::kTxtlstTenant, row);
  if (row != nullptr) {
    // The number is narrowed to 16 bits before it is turned into decimal text, for example 12
    // becomes "12".
    sequence = std::to_string(static_cast<int16_t>((*row)[0].number));
    text = (*row)[1].text;
    alignment = (*row)[2].text;
  }
  return code;
}

int SQL_Close_Txtlst(RunContext& ctx) {
  if (!ctx.db) return kSqlNotConnected;
  return CloseCursor(ctx, CursorId::kTxtlst, CursorId::kTxtlstTenant);
}

int SQL_Select_TerminalNames(RunContext& ctx, std::vector<std::string>& names) {
  names.clear();
  if (!ctx.db) return kSqlNotConnected;
  std::vector<SqlRow> rows;
  int code = SelectRows(*ctx.db, Text(ctx, Statement::kSelectTerminalNames), {},
                        {SqlColumn::WholeText()}, rows);
  if (code != 0) return code;
  names.reserve(rows.size());
  // As stored: a name cut or trimmed could be another terminal's.
  for (SqlRow& row : rows) names.push_back(std::move(row[0].text));
  return 0;
}

namespace {

// Runs one of the lock texts; *yes takes its one value.
int RunLockText(RunContext& ctx, const std::string& text, const std::string& terminalName,
                bool* yes) {
  *yes = false;
  if (!ctx.db) return kSqlNotConnected;
  // An empty text is the dialect without a database lock (SQLite). Nothing is sent, and *yes stays
  // false.
  if (text.empty()) return kSqlNoDatabaseLock;
  SqlRow row;
  const int code =
      SelectSingleRow(*ctx.db, text,
                      {SqlInput::Text(0, TerminalLockKey(ctx.db->dialect, terminalName))},
                      {SqlColumn::Int32()}, row);
  // Only a value of 1 counts as yes. A 0, or a failed statement, leaves *yes false.
  if (code == 0) *yes = row[0].number == 1;
  return code;
}

}  // namespace

int SQL_Lock_Terminal(RunContext& ctx, const std::string& terminalName, bool* held) {
  *held = false;
  if (!ctx.db) return kSqlNotConnected;
  return RunLockText(ctx, TerminalLockStatements(ctx.db->dialect).tryLock, terminalName, held);
}

int SQL_Unlock_Terminal(RunContext& ctx, const std::string& terminalName) {
  if (!ctx.db) return kSqlNotConnected;
  bool released = false;
  // The unlock's 1 or 0 is dropped, and only the statement's code reaches the caller.
  return RunLockText(ctx, TerminalLockStatements(ctx.db->dialect).unlock, terminalName,
                     &released);
}

int SQL_Select_TerminalStates(RunContext& ctx, std::vector<TerminalState>& states) {
  states.clear();
  if (!ctx.db) return kSqlNotConnected;
  std::vector<SqlRow> rows;
  // Every column is read as whole text, so numeric columns such as TrmDac also arrive as text.
  const SqlColumn text = SqlColumn::WholeText();
  int code = SelectRows(*ctx.db, Text(ctx, Statement::kSelectTerminalStates), {},
                        {text, text, text, text, text, text}, rows);
  if (code != 0) return code;
  states.reserve(rows.size());
  for (SqlRow& row : rows) {
    // The name as stored: a name cut or trimmed could be another terminal's.
    states.push_back({std::move(row[0].text), RTrim(row[1].text), RTrim(row[2].text),
                      RTrim(row[3].text), RTrim(row[4].text), RTrim(row[5].text)});
  }
  return 0;
}

int SQL_Update_TrmStale(RunContext& ctx, const std::string& terminalName,
                        const std::string& timestamp, int32_t status) {
  if (!ctx.db) return kSqlNotConnected;
  int code = ExecuteUpdate(*ctx.db, Text(ctx, Statement::kUpdateTrmStale),
                           {SqlInput::Text(0, timestamp), SqlInput::Int32(1, status),
                            SqlInput::Text(2, terminalName)});
  // The transaction ends with a commit only when the update succeeded, and otherwise without one.
  // The update's code wins over the code of ending the transaction.
  const int committed = EndTransaction(*ctx.db, code == 0);
  return code != 0 ? code : committed;
}

}  // namespace kestrov
