// kestrov-fleet: the one-shot program over a whole fleet of terminals (see man/kestrov-fleet.1).
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string_view>

#include "base/run_context.h"
#include "config/db_connect.h"
#include "db/kestrov_sql.h"
#include "fleet/fleet_options.h"
#include "fleet/fleet_runner.h"
#include "fleet/fleet_summary.h"
#include "fleet/terminal_list.h"
#include "platform/console.h"
#include "platform/interrupt.h"

namespace {

using kestrov::fleet::FleetOptions;

constexpr int kUsageError = 2;

int Fail(const std::string& message) {
  std::fprintf(stderr, "kestrov-fleet: %s\n", message.c_str());
  return kUsageError;
}

// The one-shot program beside this one.
std::string DefaultProgram() {
#ifdef _WIN32
  constexpr char kName[] = "Kestrov.exe";
#else
  constexpr char kName[] = "kestrov";
#endif
  const std::string self = kestrov::platform::ThisProgramPath();
  if (self.empty()) return kName;
  return (std::filesystem::path(self).parent_path() / kName).string();
}

// The installation's terminal names, read with the program's own login (configuration file and
// data source, as a run in this working directory reads them). 0 or the login's or query's code.
int TerminalsFromDatabase(const FleetOptions& options, std::vector<std::string>& names) {
  kestrov::RunContext ctx;
  ctx.schema = options.runArguments[4];
  // As a run reads its Schema argument.
  if (ctx.schema == "*NONE") ctx.schema = "KAVRIMON";
  ctx.verbose = options.runArguments.size() > 5;
  int code = kestrov::DbConnect(ctx);
  if (code != 0) return code;
  return kestrov::SQL_Select_TerminalNames(ctx, names);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string_view(argv[1]) == "summary") {
    std::string out;
    std::string err;
    const int status =
        kestrov::fleet::SummaryCommand(std::vector<std::string>(argv + 2, argv + argc), out, err);
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fputs(err.c_str(), stderr);
    return status;
  }
  FleetOptions options;
  std::string text;
  switch (kestrov::fleet::ParseFleetCommandLine(argc, argv, options, text)) {
    case kestrov::fleet::ParseOutcome::kDone:
      std::fputs(text.c_str(), stdout);
      return 0;
    case kestrov::fleet::ParseOutcome::kUsageError:
      std::fputs(text.c_str(), stderr);
      return kUsageError;
    case kestrov::fleet::ParseOutcome::kRun:
      break;
  }

  kestrov::fleet::Shard shard;
  if (!options.shard.empty()) {
    const char* autoIndex = std::getenv("JOB_COMPLETION_INDEX");
    if (autoIndex == nullptr || *autoIndex == '\0') autoIndex = std::getenv("SLURM_ARRAY_TASK_ID");
    std::string why;
    if (!kestrov::fleet::ParseShard(options.shard, autoIndex, shard, &why)) return Fail(why);
  }

  kestrov::fleet::FleetPlan plan;
  plan.program = options.program.empty() ? DefaultProgram() : options.program;
  std::error_code missing;
  if (!std::filesystem::is_regular_file(plan.program, missing))
    return Fail("the program " + plan.program + " is not there");

  std::vector<std::string> names;
  if (options.fromDatabase) {
    const int code = TerminalsFromDatabase(options, names);
    if (code != 0) {
      std::fprintf(stderr, "kestrov-fleet: the terminal table could not be read: %d\n", code);
      return 1;
    }
  } else if (options.terminalsFile == "-") {
    names = kestrov::fleet::ReadTerminalNames(std::cin);
  } else {
    std::ifstream in(options.terminalsFile, std::ios::binary);
    if (!in) return Fail("cannot read the terminal list " + options.terminalsFile);
    names = kestrov::fleet::ReadTerminalNames(in);
  }
  for (std::string& name : names) {
    if (shard.Takes(name)) plan.terminals.push_back(std::move(name));
  }
  names = std::vector<std::string>();

  plan.runArguments = options.runArguments;
  plan.parallel = options.parallel;
  plan.retry = options.retry;
  plan.canary = options.canary;
  plan.maxFailed = options.maxFailed;
  plan.reportPath = options.reportPath;
  plan.htmlPath = options.htmlPath;

  // A stop request ends no process here: it is passed on to the runs, which end clean.
  kestrov::platform::InstallInterruptHandlers();
  std::string error;
  const int status = kestrov::fleet::RunFleet(plan, error);
  kestrov::platform::InterruptHandlingDone();
  if (status == kUsageError) return Fail(error);
  return status;
}
