// The data statements: the terminal's row, the download lists, the tenant keys. Each returns the
// sqlcode of its statement (see sql_hlp.h) and never prints or ends the process.
#pragma once

#include <cstdint>
#include <string>

#include "driver/run_context.h"

namespace kestrov {

// Start mark: user, file, type, status NULL, progress 0, active 1. No commit.
int SQL_Update_TrmStart(RunContext& ctx, const std::string& terminalName,
                        const std::string& timestamp, const std::string& user,
                        const std::string& fileName, int16_t typ);

// Status and progress, then a commit; returns the commit's code (0 when the commit succeeded,
// even when the update matched no row).
int SQL_Update_TrmStatus(RunContext& ctx, const std::string& terminalName,
                         const std::string& timestamp, int32_t status, int16_t progress);

// End mark: active 0. No commit.
int SQL_Update_TrmEnde(RunContext& ctx, const std::string& terminalName,
                       const std::string& timestamp);

// Reads the installation version and, from version "05.10" on, the terminal's tenant keys into
// ctx.tenantLiz and ctx.tenantMnd (trailing blanks removed; empty otherwise).
int SQL_Select_Mandant(RunContext& ctx, const std::string& terminalName);

}  // namespace kestrov
