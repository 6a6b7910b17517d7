// The database login from the installation's configuration file.
#pragma once

#include "driver/run_context.h"

namespace kestrov {

inline constexpr char kConfigFilePath[] = "..\\..\\Files\\Quarvelon.Ini";

// Reads LOGIN, PASS, DB_SYSTEM and NET8 from the configuration file, deciphers them and logs in
// with the run's schema. Returns 0, or the failed login's code (printed on standard output).
int DbConnect(RunContext& ctx);

}  // namespace kestrov
