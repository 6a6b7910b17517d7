// kestrov-fleet: the one-shot program over a whole fleet of terminals (see man/kestrov-fleet.1).
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string_view>

#include "base/run_arguments.h"
#include "base/run_context.h"
#include "base/text.h"
#include "config/db_connect.h"
#include "db/kestrov_sql.h"
#include "fleet/fleet_options.h"
#include "fleet/fleet_runner.h"
#include "fleet/fleet_status.h"
#include "fleet/fleet_summary.h"
#include "fleet/terminal_list.h"
#include "platform/command_line.h"
#include "platform/console.h"
#include "platform/files.h"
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
  const std::string beside =
      kestrov::platform::NativeText(kestrov::platform::PathOf(self).parent_path() / kName);
  return beside.empty() ? kName : beside;
}

// The terminal list's bytes: false with `why` when it cannot be read as a file (missing,
// unreadable, a folder).
bool ReadListFile(const std::string& path, std::string& bytes, std::string& why) {
  const std::filesystem::path file = kestrov::platform::PathOf(path);
  std::error_code failed;
  if (std::filesystem::is_directory(file, failed)) {
    why = "the terminal list " + path + " is a folder";
    return false;
  }
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    why = "cannot read the terminal list " + path;
    return false;
  }
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (in.bad()) {
    why = "cannot read the terminal list " + path;
    return false;
  }
  return true;
}

// The installation's terminal names, read with the program's own login (configuration file and
// data source, as a run in this working directory reads them). 0 or the login's or query's code.
int TerminalsFromDatabase(const FleetOptions& options, std::vector<std::string>& names) {
  kestrov::RunContext ctx;
  ctx.schema = kestrov::SchemaOfArgument(options.runArguments[4]);
  ctx.verbose = options.runArguments.size() > 5 && kestrov::IsDebugFlag(options.runArguments[5]);
  int code = kestrov::DbConnect(ctx);
  if (code != 0) return code;
  return kestrov::SQL_Select_TerminalNames(ctx, names);
}

}  // namespace

int main(int argc, char** argv) {
  // A reader that goes away (`| head`) ends no fleet: the console write fails and is dropped.
  kestrov::platform::KeepRunningWithoutConsoleReader();
  // The arguments as the runs read theirs: on Windows, from the wide command line without
  // look-alikes; a character the runs' text cannot hold would name another file or terminal.
  const kestrov::platform::ProgramArguments arguments =
      kestrov::platform::ReadProgramArguments(argc, argv);
  std::vector<const char*> values;
  for (std::size_t i = 0; i < arguments.values.size(); ++i) {
    if (arguments.lossy[i]) {
      return Fail("argument " + std::to_string(i) + " holds a character that Windows-1252 " +
                  "lacks: " + kestrov::LogSafe(arguments.values[i]));
    }
    values.push_back(arguments.values[i].c_str());
  }
  if (values.size() > 1 && std::string_view(values[1]) == "status") {
    return kestrov::fleet::RunStatusCommand(static_cast<int>(values.size()) - 1,
                                            values.data() + 1);
  }
  if (values.size() > 1 && std::string_view(values[1]) == "summary") {
    std::string out;
    std::string err;
    const int status = kestrov::fleet::SummaryCommand(
        std::vector<std::string>(values.begin() + 2, values.end()), out, err);
    const bool written =
        std::fwrite(out.data(), 1, out.size(), stdout) == out.size() && std::fflush(stdout) == 0;
    std::fputs(err.c_str(), stderr);
    if (!written) return Fail("the summary could not be written to standard output");
    return status;
  }
  FleetOptions options;
  std::string text;
  switch (kestrov::fleet::ParseFleetCommandLine(static_cast<int>(values.size()), values.data(),
                                                options, text)) {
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
  if (!std::filesystem::is_regular_file(kestrov::platform::PathOf(plan.program), missing))
    return Fail("the program " + plan.program + " is not there");

  std::vector<kestrov::fleet::ListedName> names;
  if (options.fromDatabase) {
    std::vector<std::string> stored;
    const int code = TerminalsFromDatabase(options, stored);
    if (code != 0) {
      std::fprintf(stderr, "kestrov-fleet: the terminal table could not be read: %d\n", code);
      return 1;
    }
    names.reserve(stored.size());
    for (std::string& name : stored) names.push_back({std::move(name), false});
  } else {
    std::string bytes;
    if (options.terminalsFile == "-") {
      bytes.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    } else {
      std::string why;
      if (!ReadListFile(options.terminalsFile, bytes, why)) return Fail(why);
    }
    names = kestrov::fleet::ReadTerminalList(bytes);
  }
  for (kestrov::fleet::ListedName& listed : names) {
    if (!shard.Takes(listed.name)) continue;
    std::string refusal = listed.lostCharacter
                              ? "a character of the name has no Windows-1252 byte"
                              : kestrov::fleet::NameRefusal(listed.name);
    if (!refusal.empty()) plan.refused.emplace(plan.terminals.size(), std::move(refusal));
    plan.terminals.push_back(std::move(listed.name));
  }
  names = std::vector<kestrov::fleet::ListedName>();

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
