// The data statements: the terminal's row, the download lists, the tenant keys. Each returns the
// sqlcode of its statement (see sql_hlp.h) and never prints or ends the process. Without a
// session (ctx.db null) each returns kSqlNotConnected.
//
// Texts are Windows-1252 bytes. An empty text input is bound as NULL, as the installation's
// database treats it (so an empty key matches no row). Fetched texts are not
// trimmed; they are cut to the lengths stated below.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/run_context.h"

namespace kestrov {

// Start mark: user, file, type, status NULL, progress 0, active 1. Committed at once where the
// dialect says so (SQLite, see CommitsStartMarkAtOnce), otherwise not. 1403 when the terminal
// has no row; the update's code, or else the commit's.
int SQL_Update_TrmStart(RunContext& ctx, const std::string& terminalName,
                        const std::string& timestamp, const std::string& user,
                        const std::string& fileName, int16_t typ);

// Status and progress, then a commit; returns the commit's code (0 when the commit succeeded,
// even when the update matched no row or failed). ctx.rowStatus takes `status`.
int SQL_Update_TrmStatus(RunContext& ctx, const std::string& terminalName,
                         const std::string& timestamp, int32_t status, int16_t progress);

// End mark: active 0. No commit.
int SQL_Update_TrmEnde(RunContext& ctx, const std::string& terminalName,
                       const std::string& timestamp);

// For a run that ends early (no end mark of the usual kind): when a write of this run has been
// committed already, the terminal must not stay marked busy, so the end mark is written and
// committed. Without a committed write nothing is done and the rollback at the end of the session
// leaves the row as it was. Returns true when the end mark was written.
bool SQL_EndMarkIfCommitted(RunContext& ctx, const std::string& terminalName,
                            const std::string& timestamp);
// The same with the run's status and progress written first, so that the row shows how the run
// ended (the profile missing, the package not built), not an empty status. ctx.rowStatus takes
// `status` either way.
bool SQL_EndMarkIfCommitted(RunContext& ctx, const std::string& terminalName,
                            const std::string& timestamp, int32_t status, int16_t progress);

// Reads the installation version and, from version "05.10" on, the terminal's tenant keys into
// ctx.tenantLiz and ctx.tenantMnd (trailing blanks removed; empty otherwise). Returns the code
// of the last statement: 0 for an older installation (also with a NULL version), 1403 without a
// version row or, on a newer installation, without the terminal's row.
int SQL_Select_Mandant(RunContext& ctx, const std::string& terminalName);

// The download lists. Every call uses the tenant form of its statement when ctx.tenantLiz is not
// empty (binding ctx.tenantLiz and ctx.tenantMnd), the plain form otherwise.

// The validity window of a profile: dates as "DDMMYYYY", times as "HHMI", the days from start
// to end date, the mode DdlZag. Whatever the result the outputs are set: empty texts and 0 when
// there is no row (1403) or a column is NULL.
int SQL_Select_Profil(RunContext& ctx, const std::string& profile, int16_t typ,
                      std::string& startDate, std::string& endDate, std::string& startTime,
                      std::string& endTime, int32_t& dayCount, int32_t& mode);

// For a profile valid today (started before today, ending today or later or open-ended):
// yesterday as "DDMMYYYY" and the days from yesterday to the end date (0 when open-ended).
// Outputs untouched unless the result is 0; 1403 when no such entry exists.
int SQL_Select_Restlaufzeit(RunContext& ctx, const std::string& profile, int16_t typ,
                            std::string& yesterday, int32_t& dayCount);

// The customer designs of a terminal (types 2 to 7, open-ended or spanning more than 731 days,
// not ended before today), ordered by type. Open reads the rows; fetch gives type, profile name
// (at most 50 characters) and file text (at most 99); after the last row 1403 with 0 and empty
// texts. Fetch or close of a cursor that is not open gives -1001.
int SQL_Open_Dnllst(RunContext& ctx, const std::string& terminalName);
int SQL_Fetch_Dnllst(RunContext& ctx, int16_t& typ, std::string& profile, std::string& fileText);
int SQL_Close_Dnllst(RunContext& ctx);

// The texts of one list, by ascending sequence number. Fetch gives the sequence number as
// decimal text ("0" after the last row), the text (at most 4000 characters) and the alignment
// (at most 50).
int SQL_Open_Txtlst(RunContext& ctx, const std::string& listName, int16_t typ);
int SQL_Fetch_Txtlst(RunContext& ctx, std::string& sequence, std::string& text,
                     std::string& alignment);
int SQL_Close_Txtlst(RunContext& ctx);

// The database's lock on a terminal for this session (dialect.h: PostgreSQL's advisory lock,
// Oracle's lock package), which the database lets go when the session ends, however its process
// ends. Tries once, without waiting: *held tells whether the session holds it now. Returns 0, or
// the database's code when the statement failed (the login may not use the lock: *held false).
// kSqlNoDatabaseLock (sql_hlp.h) where the dialect has none (SQLite).
int SQL_Lock_Terminal(RunContext& ctx, const std::string& terminalName, bool* held);
// Lets go of a lock SQL_Lock_Terminal took. 0 or the database's code.
int SQL_Unlock_Terminal(RunContext& ctx, const std::string& terminalName);

// One row of the terminal table as kestrov-fleet status shows it. Texts as stored (trailing
// blanks removed); empty for NULL.
struct TerminalState {
  std::string name;
  std::string active;  // TrmDac
  std::string typ;     // TrmDtp
  std::string status;  // TrmDst
  std::string user;    // TrmDbe
  std::string since;   // TrmDtd
};
// Every row of the terminal table, in the order of the names.
int SQL_Select_TerminalStates(RunContext& ctx, std::vector<TerminalState>& states);

// Ends a row that is still marked busy (TrmDac 1) as a stopped run would: the time, `status`,
// TrmDac 0, committed at once. 0 when the row was ended, 1403 when it is not (or no longer)
// marked busy, otherwise the database's code.
int SQL_Update_TrmStale(RunContext& ctx, const std::string& terminalName,
                        const std::string& timestamp, int32_t status);

// Every terminal name of the installation's terminal table, in the order of the names (the
// fleet runner's terminals when it is given none), each exactly as stored: not cut, not trimmed.
int SQL_Select_TerminalNames(RunContext& ctx, std::vector<std::string>& names);

}  // namespace kestrov
