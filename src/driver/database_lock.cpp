#include "driver/database_lock.h"

#include <chrono>
#include <cstdlib>
#include <thread>

#include "base/comm_log.h"
#include "base/terminal_lock.h"
#include "base/text.h"
#include "db/kestrov_sql.h"
#include "db/sql_hlp.h"
#include "platform/interrupt.h"

namespace kestrov {

namespace {

// A holder that ends frees the terminal for the next run within this.
constexpr auto kRetryPause = std::chrono::milliseconds(100);

}  // namespace

int LockTerminalInDatabase(RunContext& ctx) {
  using Clock = std::chrono::steady_clock;
  bool held = false;
  int code = SQL_Lock_Terminal(ctx, ctx.terminalName, &held);
  if (code == 0 && !held) {
    WriteCommLog(ctx.log, "Terminal wird bereits bedient, warte...");
    const Clock::time_point deadline =
        Clock::now() +
        std::chrono::seconds(TerminalWaitSeconds(std::getenv("KESTROV_TERMINAL_WAIT")));
    while (code == 0 && !held) {
      if (platform::InterruptRequested()) {
        WriteCommLog(ctx.log, "Stopp-Anforderung beim Warten auf das Terminal --> Abbruch");
        return platform::kNetInterrupted;
      }
      if (Clock::now() >= deadline) {
        Print("Terminal belegt --> Abbruch\n");
        WriteCommLog(ctx.log, "Terminal belegt --> Abbruch");
        return kTerminalBusy;
      }
      std::this_thread::sleep_for(kRetryPause);
      code = SQL_Lock_Terminal(ctx, ctx.terminalName, &held);
    }
  }
  if (code != 0 && code != kSqlNoDatabaseLock) {
    // The login may not use the database's lock: the lock file still keeps this host's runs
    // apart.
    WriteCommLog(ctx.log, Format("Datenbanksperre f\xFCr das Terminal nicht nutzbar: %d, Lauf nur mit "
                             "Sperrdatei",
                             code));
  }
  return 0;
}

}  // namespace kestrov
