/*
 * Turns kestrov-fleet's arguments into FleetOptions with CLI11 and says whether to run, to stop
 * after printing help or the version, or to report a usage error. Each option is bound to a field
 * of `options`, so a field not given keeps its default from FleetOptions. Numeric options pass
 * through WholeNumber before they are stored, and an option group demands exactly one terminal
 * source. Every parse exception becomes a ParseOutcome plus the text the caller prints.
 */
#include "fleet/fleet_options.h"

#include <CLI/CLI.hpp>
#include <charconv>
#include <limits>
#include <string>

#include "version.h"

namespace kestrov::fleet {

namespace {

constexpr char kDescription[] =
    "Runs the one-shot program once per terminal, each run a process of its own in this\n"
    "working directory (the installation's program folder), at most --parallel at once.";

constexpr char kRunArguments[] = "<User> <Typ> <Profil> <QuellDatei> <Schema> [DebugFlag]";

// One of the two sources of terminal names is required; the usage line says so.
constexpr char kUsage[] =
    "Usage: kestrov-fleet [options] --terminals FILE|- <User> <Typ> <Profil> <QuellDatei> "
    "<Schema> [DebugFlag]\n"
    "       kestrov-fleet [options] --from-database <User> <Typ> <Profil> <QuellDatei> <Schema> "
    "[DebugFlag]\n"
    "       kestrov-fleet summary [--report FILE] [--html FILE] REPORT...\n";

// The usage line names the run's arguments as the program's own usage does.
class FleetFormatter : public CLI::Formatter {
 public:
  // Ignores the app and name it is given and always returns kUsage, so help and usage errors show
  // the same three usage forms.
  std::string make_usage(const CLI::App*, std::string) const override { return kUsage; }
};

constexpr char kFooter[] =
    "Exit status: 0 when every run succeeded, 1 when any failed or was not started, 2 for a\n"
    "usage error. Arguments that begin with '-' follow \"--\".\n"
    "kestrov-fleet status [--json] [--clear-stale] [Schema] shows the terminal table's rows\n"
    "(idle, busy, stale) and clears stale ones; kestrov-fleet status --help.";

// A whole number from `least` to `most`; the message says which numbers the option takes.
CLI::Validator WholeNumber(long long least, long long most) {
  // The lambda returns an empty string to accept and a message to reject; CLI11 puts that message
  // into the ParseError caught in ParseFleetCommandLine.
  return CLI::Validator(
      [least, most](std::string& text) -> std::string {
        long long value = 0;
        const char* end = text.data() + text.size();
        // The whole text must be the number: "12x" stops early, from_chars parses neither "+5" nor
        // " 5", and a value beyond long long fails with result_out_of_range.
        const auto [stop, failed] = std::from_chars(text.data(), end, value);
        if (failed == std::errc() && stop == end && value >= least && value <= most)
          return std::string();
        // Options with no upper bound of their own get their wording here: --canary -1 yields
        // "takes a whole number of at least 0 (up to ...), not -1", while --retry 31 yields "takes
        // a whole number from 0 to 30, not 31".
        if (most == std::numeric_limits<int>::max())
          return "takes a whole number of at least " + std::to_string(least) + " (up to " +
                 std::to_string(most) + "), not " + text;
        return "takes a whole number from " + std::to_string(least) + " to " +
               std::to_string(most) + ", not " + text;
      },
      "", "WholeNumber");
}

}  // namespace

ParseOutcome ParseFleetCommandLine(int argc, const char* const* argv, FleetOptions& options,
                                   std::string& text) {
  CLI::App app(kDescription, "kestrov-fleet");
  app.formatter(std::make_shared<FleetFormatter>());
  // The DebugFlag "/D" is the run's argument, on Windows too.
  app.allow_windows_style_options(false);
  app.footer(kFooter);
  // CLI11 answers --version by throwing CallForVersion with this line as its message, which the
  // catch below prints.
  app.set_version_flag("--version", VersionLine("kestrov-fleet"), "print the version and exit");
  auto* source = app.add_option_group("terminals", "where the terminal names come from");
  source
      ->add_option("--terminals", options.terminalsFile,
                   "file with one terminal name per line ('#' comments; - standard input)")
      ->option_text("FILE|-");
  source->add_flag("--from-database", options.fromDatabase,
                   "every terminal of the installation's terminal table");
  // Exactly one option of the group: giving both --terminals and --from-database, or neither, is a
  // parse error and so a usage error.
  source->require_option(1);
  app.add_option("--parallel", options.parallel, "at most N runs at once (default 16)")
      ->type_name("N")
      ->check(WholeNumber(1, 4096));
  app.add_option("--retry", options.retry,
                 "start a run that could not reach its terminal again, up to N times, after 1, "
                 "2, 4 ... s (default 0)")
      ->type_name("N")
      ->check(WholeNumber(0, 30));
  app.add_option("--canary", options.canary,
                 "run the first N terminals first, alone; when one fails, start no other")
      ->type_name("N")
      ->check(WholeNumber(0, std::numeric_limits<int>::max()));
  // maxFailed is an optional, so it stays empty, meaning no limit, unless the option is given.
  app.add_option("--max-failed", options.maxFailed, "start no new run once N runs have failed")
      ->type_name("N")
      ->check(WholeNumber(1, std::numeric_limits<int>::max()));
  app.add_option("--program", options.program,
                 "the program to run (default: the one beside kestrov-fleet)")
      ->type_name("PATH");
  app.add_option("--shard", options.shard,
                 "take only shard I of N of the list (a stable hash of the name); auto/N takes I "
                 "from JOB_COMPLETION_INDEX or SLURM_ARRAY_TASK_ID")
      ->type_name("I/N");
  app.add_option("--report", options.reportPath,
                 "write one JSON object per terminal and line as its run ends")
      ->type_name("FILE");
  app.add_option("--html", options.htmlPath,
                 "write a page of the run at its end (tiles, timeline, failed terminals)")
      ->type_name("FILE");
  // Five or six positional words are required, and fewer or more is a parse error; a word starting
  // with '-' is read as an option unless it follows "--".
  app.add_option("arguments", options.runArguments,
                 "the run's arguments without Terminalname, given to every run (REQUIRED)")
      ->option_text(kRunArguments)
      ->expected(5, 6)
      ->required();

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    text = app.help();
    return ParseOutcome::kDone;
  } catch (const CLI::CallForVersion& version) {
    text = std::string(version.what()) + "\n";
    return ParseOutcome::kDone;
  } catch (const CLI::ParseError& error) {
    text = std::string("kestrov-fleet: ") + error.what() + "\n" + kUsage +
           "kestrov-fleet --help lists the options.\n";
    return ParseOutcome::kUsageError;
  }
  return ParseOutcome::kRun;
}

}  // namespace kestrov::fleet
