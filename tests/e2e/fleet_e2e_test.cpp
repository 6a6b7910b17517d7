// kestrov-fleet over a fleet of simulated terminals (one simulator standing for all of them on
// consecutive loopback addresses), with the real program, a real SQLite installation and the
// report read back as JSON.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "fleet/fleet_html.h"
#include "fleet/fleet_report.h"
#include "fleet/fleet_runner.h"
#include "odbc_fixture.h"
#include "platform/files.h"
#include "test_support.h"

namespace kestrov::e2e {
namespace {

using nlohmann::json;

// The fleet runner under test: the build's own, unless KESTROV_FLEET_E2E_PROGRAM names another
// (what runs it first, separated by ';': a Windows build's kestrov-fleet.exe under Wine, which
// runs the Kestrov.exe beside it).
std::vector<std::string> FleetCommand() {
  return test::CommandUnderTest("KESTROV_FLEET_E2E_PROGRAM", "kestrov-fleet");
}

bool UnderWine() { return std::getenv("KESTROV_FLEET_E2E_PROGRAM") != nullptr; }

struct FleetResult {
  test::ProgramResult run;
  std::vector<json> report;
};

// An installation with `count` terminals on consecutive loopback addresses of this test process,
// a row for each in the terminal table, and one simulator standing for all of them; in `folder`
// of a temporary folder when one is named.
class Fleet {
 public:
  explicit Fleet(int count, kestrov::testing::DbKind kind = kestrov::testing::DbKind::kSqlite)
      : Fleet(test::UniqueLoopbackBlock(count), kind) {}
  Fleet(int count, const std::string& folder)
      : Fleet(test::UniqueLoopbackBlock(count), kestrov::testing::DbKind::kSqlite, folder) {}
  explicit Fleet(std::vector<std::string> terminals,
                 kestrov::testing::DbKind kind = kestrov::testing::DbKind::kSqlite,
                 const std::string& folder = "")
      : root_(MakeRoot(dir_.path(), folder)),
        inst_(test::MakeInstallation(root_)),
        terminals_(std::move(terminals)) {
    db_ = kind == kestrov::testing::DbKind::kSqlite
              ? kestrov::testing::CreateSqliteInstallation(root_ + "/db", /*seed=*/true)
              : kestrov::testing::CreatePostgresInstallation(root_ + "/db", /*seed=*/true);
    ownsDatabase_ = true;
    if (!db_.error.empty()) ADD_FAILURE() << "installation database: " << db_.error;
    kestrov::testing::OdbcConnection conn(db_);
    // The seed's own terminal is no part of this fleet.
    Exec(conn, "DELETE FROM KVR1140TRM");
    for (const std::string& terminal : terminals_) {
      Exec(conn, "INSERT INTO KVR1140TRM (TrmNam, TrmDtd, TrmDac) VALUES ('" + terminal +
                     "', '20000101000000', 0)");
    }
    LayOut();
  }
  // A second installation (its own folders, log and lock folder: another host) on the database
  // of `other`, for the same terminals.
  struct SharingTheDatabaseOf {
    const Fleet& other;
  };
  explicit Fleet(SharingTheDatabaseOf shared)
      : root_(dir_.path()),
        inst_(test::MakeInstallation(root_)),
        db_(shared.other.db_),
        terminals_(shared.other.terminals_) {
    LayOut();
  }

  void LayOut() {
    std::error_code linked;
    std::filesystem::create_symlink(
        "/usr/bin/zip", std::filesystem::path(inst_.workDir).parent_path() / "zip", linked);
    test::ProgramResult written = test::RunProgram(
        test::BuiltProgram("kestrov-ini"),
        {"write", inst_.configPath, "LOGIN=" + db_.user, "PASS=" + db_.password,
         "DB_SYSTEM=SQLite", "NET8=" + db_.dsn},
        root_);
    if (written.exitStatus != 0) ADD_FAILURE() << "kestrov-ini: " << written.err;
    // A welcome board module for Typ 5.
    std::filesystem::create_directories(root_ + "/zusatzmodule/welcomeboard");
    test::WriteFile(root_ + "/zusatzmodule/welcomeboard/willkommen.exc", "module\n");
  }
  ~Fleet() {
    if (ownsDatabase_) kestrov::testing::RemoveInstallation(db_);
  }

  // The run's Schema argument, and words that go in front of the fleet runner's command (a shell
  // that pipes its output somewhere, say).
  std::string schema = "*NONE";
  std::vector<std::string> launcher;
  std::vector<std::string> command;  // in place of FleetCommand() when given

  const std::vector<std::string>& terminals() const { return terminals_; }
  const std::string& terminal(int number) const { return terminals_.at(number - 1); }
  std::string dir() const { return root_; }
  std::string File(const std::string& name) const { return root_ + "/" + name; }
  const test::Installation& inst() const { return inst_; }
  const kestrov::testing::OdbcInstallation& db() const { return db_; }

  // The simulator for terminals 1 to count (`options` after the common ones, --on-terminals
  // groups included); false when it did not come up.
  bool StartSimulator(const std::vector<std::string>& options = {}) {
    const std::string ready = root_ + "/sim.ready";
    std::vector<std::string> args = {"--terminals",    std::to_string(terminals_.size()),
                                     "--first-address", terminals_.front(),
                                     "--ready-file",    ready,
                                     "--log",           root_ + "/termsim.log",
                                     "--store",         root_ + "/store/%a"};
    args.insert(args.end(), options.begin(), options.end());
    simulator_ = std::make_unique<test::BackgroundProcess>(test::BuiltProgram("kestrov-termsim"),
                                                           args, root_);
    return test::WaitForFile(ready, 10000);
  }

  // The list file of the given terminal numbers (1-based), one per line.
  std::string List(const std::vector<int>& numbers, const std::string& name = "list.txt") const {
    std::string text = "# the fleet\n";
    for (int number : numbers) text += terminal(number) + "\n";
    test::WriteFile(File(name), text);
    return File(name);
  }
  std::string ListOfAll() const {
    std::vector<int> all;
    for (size_t i = 1; i <= terminals_.size(); ++i) all.push_back(static_cast<int>(i));
    return List(all);
  }

  FleetResult Run(const std::vector<std::string>& options, const std::string& typ = "30",
                  const std::string& profile = "x", const std::string& source = "x",
                  const std::function<void(int pid)>& whileRunning = {},
                  const std::string& reportName = "report.json",
                  std::map<std::string, std::string> env = {}) {
    for (const auto& [name, value] : db_.env) env[name] = value;
    env["TZ"] = "UTC";
    std::vector<std::string> command = this->command.empty() ? FleetCommand() : this->command;
    command.insert(command.begin(), launcher.begin(), launcher.end());
    const std::string program = command.front();
    std::vector<std::string> args(command.begin() + 1, command.end());
    args.insert(args.end(), options.begin(), options.end());
    // A report name that is a path of its own (a device, say) is taken as it is.
    const std::string report = reportName.starts_with("/") ? reportName : File(reportName);
    args.insert(args.end(), {"--report", report, "--", "tester", typ, profile, source, schema});
    FleetResult result;
    result.run = test::RunProgram(program, args, inst_.workDir, env, 240, "", whileRunning);
    // A device (which may read back endlessly) is no report to read back.
    std::error_code error;
    if (!std::filesystem::is_regular_file(report, error)) return result;
    std::istringstream lines(test::ReadFile(report));
    for (std::string line; std::getline(lines, line);) {
      json parsed = json::parse(line, nullptr, /*allow_exceptions=*/false);
      EXPECT_FALSE(parsed.is_discarded()) << line;
      result.report.push_back(parsed);
    }
    return result;
  }

  // How many connections the simulator took for the terminal.
  int Connections(const std::string& address) const {
    std::istringstream log(test::ReadFile(root_ + "/termsim.log"));
    int count = 0;
    for (std::string line; std::getline(log, line);) {
      if (line.find(" " + address + " [") != std::string::npos &&
          line.find("] connection from ") != std::string::npos)
        ++count;
    }
    return count;
  }
  std::string SimulatorLog() const { return test::ReadFile(root_ + "/termsim.log"); }
  std::string CommLog() const { return test::ReadFile(inst_.logPath); }

  // The program itself, in this installation's working folder, with the database's environment.
  test::ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                                 const std::function<void(int pid)>& whileRunning = {},
                                 std::map<std::string, std::string> env = {}) const {
    for (const auto& [name, value] : db_.env) env[name] = value;
    env["TZ"] = "UTC";
    return test::RunProgram(test::BuiltProgram(program), args, inst_.workDir, env, 120, "",
                            whileRunning);
  }
  // One run of Typ 30 for a terminal.
  test::ProgramResult RunOne(const std::string& terminal,
                             const std::function<void(int pid)>& whileRunning = {},
                             std::map<std::string, std::string> env = {}) const {
    return RunProgram("kestrov", {"tester", terminal, "30", "x", "x", "*NONE"}, whileRunning,
                      std::move(env));
  }
  // kestrov-fleet status with `args`.
  test::ProgramResult Status(const std::vector<std::string>& args = {}) const {
    std::vector<std::string> all = {"status"};
    all.insert(all.end(), args.begin(), args.end());
    return RunProgram("kestrov-fleet", all);
  }
  void Sql(const std::string& sql) {
    kestrov::testing::OdbcConnection conn(db_);
    Exec(conn, sql);
  }
  void AddRow(const std::string& name) {
    kestrov::testing::OdbcConnection conn(db_);
    Exec(conn, "INSERT INTO KVR1140TRM (TrmNam, TrmDtd, TrmDac) VALUES ('" + name +
                   "', '20000101000000', 0)");
  }

  std::string Column(const std::string& terminal, const std::string& column) {
    kestrov::testing::OdbcConnection conn(db_);
    auto row = conn.QueryRow("SELECT " + column + " FROM KVR1140TRM WHERE TrmNam = '" + terminal + "'");
    return row ? (*row)[0].value_or("NULL") : "no row";
  }

 private:
  static void Exec(kestrov::testing::OdbcConnection& conn, const std::string& sql) {
    const std::string error = conn.error().empty() ? conn.Exec(sql) : conn.error();
    if (!error.empty()) ADD_FAILURE() << sql << ": " << error;
  }

  static std::string MakeRoot(const std::string& dir, const std::string& folder) {
    if (folder.empty()) return dir;
    std::filesystem::create_directories(dir + "/" + folder);
    return dir + "/" + folder;
  }

  test::TempDir dir_;
  std::string root_;
  test::Installation inst_;
  kestrov::testing::OdbcInstallation db_;
  bool ownsDatabase_ = false;
  std::vector<std::string> terminals_;
  std::unique_ptr<test::BackgroundProcess> simulator_;
};

// Waits until `done` holds, at most `ms`; whether it does.
bool WaitUntil(const std::function<bool()>& done, int ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// kestrov-fleet status's lines by terminal (its --json form).
std::map<std::string, json> StatusByTerminal(const std::string& out) {
  std::map<std::string, json> by;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    json parsed = json::parse(line, nullptr, false);
    EXPECT_FALSE(parsed.is_discarded()) << line;
    if (!parsed.is_discarded()) by[parsed.value("terminal", "")] = parsed;
  }
  return by;
}

// The report's lines by terminal name (a name listed twice has two).
std::map<std::string, std::vector<json>> ByTerminal(const std::vector<json>& report) {
  std::map<std::string, std::vector<json>> by;
  for (const json& line : report) by[line.value("terminal", "")].push_back(line);
  return by;
}

void ExpectReportLine(const json& line) {
  for (const char* key :
       {"terminal", "typ", "result", "meaning", "attempts", "started", "seconds", "console"})
    EXPECT_TRUE(line.contains(key)) << key << " in " << line.dump();
}

TEST(FleetE2e, Typ30OverFiftyTerminalsServesEachOnceWithReportAndSummary) {
  Fleet fleet(50);
  ASSERT_TRUE(fleet.StartSimulator());
  FleetResult result = fleet.Run({"--terminals", fleet.ListOfAll(), "--parallel", "16"});
  EXPECT_EQ(result.run.exitStatus, 0) << result.run.out << result.run.err;
  ASSERT_EQ(result.report.size(), 50u);
  auto by = ByTerminal(result.report);
  for (const std::string& terminal : fleet.terminals()) {
    ASSERT_EQ(by[terminal].size(), 1u) << terminal;
    const json& line = by[terminal][0];
    ExpectReportLine(line);
    EXPECT_EQ(line["typ"], 30);
    EXPECT_EQ(line["result"], 0);
    EXPECT_EQ(line["meaning"], "erfolgreich");
    EXPECT_EQ(line["attempts"], 1);
    EXPECT_TRUE(line["started"].get<std::string>().ends_with("Z"));
    // What the run printed: the terminal's activity.
    EXPECT_EQ(line["console"], "\"Typ=5\" Exc=\"ExtPres\"\nProf=\"Welcome\" Status=\"aktiv\"\n");
    EXPECT_EQ(fleet.Connections(terminal), 1) << terminal;
    EXPECT_EQ(fleet.Column(terminal, "TrmDtp"), "30") << terminal;
    EXPECT_EQ(fleet.Column(terminal, "TrmDac"), "0") << terminal;
  }
  EXPECT_NE(result.run.out.find("50 terminals, 50 succeeded, 0 failed or not started"),
            std::string::npos)
      << result.run.out;
  EXPECT_NE(result.run.out.find("       0      50  erfolgreich"), std::string::npos);
  EXPECT_NE(result.run.out.find("Slowest terminals:"), std::string::npos);
  EXPECT_EQ(result.run.out.find("Failed terminals:"), std::string::npos);
  // Not a console: one progress line per finished run.
  EXPECT_NE(result.run.err.find(fleet.terminal(7) + "  0  "), std::string::npos) << result.run.err;
}

TEST(FleetE2e, Typ5OverFiftyTerminalsLoadsTheBoardOnEach) {
  Fleet fleet(50);
  ASSERT_TRUE(fleet.StartSimulator());
  // Side by side on one module: every run builds its package in a folder of its own.
  FleetResult result = fleet.Run({"--terminals", fleet.ListOfAll(), "--parallel", "16"}, "5",
                                 "Willkommen", "..\\..\\zusatzmodule\\welcomeboard\\willkommen.exc");
  EXPECT_EQ(result.run.exitStatus, 0) << result.run.out << result.run.err;
  ASSERT_EQ(result.report.size(), 50u);
  auto by = ByTerminal(result.report);
  for (const std::string& terminal : fleet.terminals()) {
    ASSERT_EQ(by[terminal].size(), 1u) << terminal;
    EXPECT_EQ(by[terminal][0]["result"], 0) << by[terminal][0].dump();
    EXPECT_EQ(by[terminal][0]["typ"], 5);
    EXPECT_TRUE(test::FileExists(fleet.dir() + "/store/" + terminal + "/Willkommen.prf")) << terminal;
    EXPECT_EQ(fleet.Column(terminal, "TrmDtp"), "5");
    EXPECT_EQ(fleet.Column(terminal, "TrmDst"), "0");
  }
}

TEST(FleetE2e, UnreachableTerminalIsRetriedAndReportedOneBrieflyAwayIsServedLater) {
  Fleet fleet(6);
  // Terminal 3 stays unreachable; terminal 6 is no part of the simulator and comes up later.
  ASSERT_TRUE(fleet.StartSimulator({"--on-terminals", "3,6", "--down"}));
  std::unique_ptr<test::BackgroundProcess> late;
  FleetResult result = fleet.Run(
      {"--terminals", fleet.ListOfAll(), "--retry", "3"}, "30", "x", "x", [&](int) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        late = std::make_unique<test::BackgroundProcess>(
            test::BuiltProgram("kestrov-termsim"),
            std::vector<std::string>{"--listen", fleet.terminal(6), "--log",
                                     fleet.dir() + "/late.log"},
            fleet.dir());
      });
  EXPECT_EQ(result.run.exitStatus, 1);
  auto by = ByTerminal(result.report);
  ASSERT_EQ(result.report.size(), 6u);
  EXPECT_EQ(by[fleet.terminal(3)][0]["result"], 10061);
  EXPECT_EQ(by[fleet.terminal(3)][0]["meaning"], "Verbindung abgelehnt");
  EXPECT_EQ(by[fleet.terminal(3)][0]["attempts"], 4);
  // Three waits (1 + 2 + 4 s) between its four attempts.
  EXPECT_GE(by[fleet.terminal(3)][0]["seconds"].get<double>(), 7.0);
  EXPECT_EQ(by[fleet.terminal(6)][0]["result"], 0) << by[fleet.terminal(6)][0].dump();
  EXPECT_GE(by[fleet.terminal(6)][0]["attempts"], 2);
  for (int number : {1, 2, 4, 5}) EXPECT_EQ(by[fleet.terminal(number)][0]["attempts"], 1);
  EXPECT_NE(result.run.out.find("Failed terminals:\n  " + fleet.terminal(3) +
                                "  10061  Verbindung abgelehnt, attempts 4"),
            std::string::npos)
      << result.run.out;
  EXPECT_NE(result.run.out.find("6 terminals, 5 succeeded, 1 failed"), std::string::npos);
}

// Only a run that never reached its terminal is started again. One that ended 10053 may have sent
// part of a transfer (a send whose wait ran out ends so too): it is reported, not retried.
TEST(FleetRetry, OnlyRunsThatNeverReachedTheirTerminalAreStartedAgain) {
  if (UnderWine()) GTEST_SKIP() << "the stand-in program is a shell script";
  test::TempDir dir;
  // A stand-in for the program: it counts its starts per terminal and ends with the code its
  // terminal's name holds.
  const std::string program = dir.File("stand-in");
  test::WriteFile(program, "#!/bin/sh\necho started >> '" + dir.path() +
                               "'/\"$2\".starts\necho \"${2#t}\" > \"$KESTROV_RESULT_FILE\"\n");
  std::filesystem::permissions(program, std::filesystem::perms::owner_all);
  fleet::FleetPlan plan;
  plan.terminals = {"t10053", "t10061", "t11001", "t10054", "t0"};
  plan.program = program;
  plan.runArguments = {"tester", "30", "x", "x", "*NONE"};
  plan.retry = 1;
  std::string error;
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  const int status = fleet::RunFleet(plan, error);
  ::testing::internal::GetCapturedStdout();
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(status, 1) << error;
  struct Case {
    const char* terminal;
    size_t starts;  // 1 + retries
  } cases[] = {{"t10053", 1}, {"t10061", 2}, {"t11001", 2}, {"t10054", 1}, {"t0", 1}};
  for (const Case& c : cases) {
    const std::string starts = test::ReadFile(dir.File(std::string(c.terminal) + ".starts"));
    EXPECT_EQ(static_cast<size_t>(std::count(starts.begin(), starts.end(), '\n')), c.starts)
        << c.terminal;
  }
}

// A fleet that was killed leaves its temporary folder; the next fleet removes it, and never the
// folder of a fleet that still lives (which holds its lock).
TEST(FleetE2e, AKilledFleetsTemporaryFolderGoesWithTheNextFleet) {
  if (UnderWine()) GTEST_SKIP() << "Windows takes its temporary folder from elsewhere";
  Fleet fleet(1);
  ASSERT_TRUE(fleet.StartSimulator());
  const std::string temp = fleet.dir() + "/tmp";
  const std::string killed = temp + "/kestrov-fleet-4242-0badf00d";
  const std::string living = temp + "/kestrov-fleet-4243-0000beef";
  const std::string stranger = temp + "/kestrov-fleet-4244-unlocked";
  for (const std::string& folder : {killed, living, stranger}) {
    std::filesystem::create_directories(folder);
    test::WriteFile(folder + "/0.result", "0\n");
  }
  platform::UnlockFile(platform::LockAsOwner(killed, "owner.lck"));
  platform::HeldLock livingLock(platform::LockAsOwner(living, "owner.lck"));
  ASSERT_TRUE(livingLock.held());
  FleetResult result = fleet.Run({"--terminals", fleet.ListOfAll()}, "30", "x", "x", {},
                                 "report.json", {{"TMPDIR", temp}});
  EXPECT_EQ(result.run.exitStatus, 0) << result.run.err;
  EXPECT_FALSE(std::filesystem::exists(killed));
  EXPECT_TRUE(test::FileExists(living + "/0.result"));
  // A folder without the lock file may be one whose fleet is just making it.
  EXPECT_TRUE(test::FileExists(stranger + "/0.result"));
  // The fleet's own folder went at its end.
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(temp)) {
    left.push_back(entry.path().filename().string());
  }
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"kestrov-fleet-4243-0000beef",
                                            "kestrov-fleet-4244-unlocked"}));
}

TEST(FleetE2e, FailedCanaryStartsNoOtherRun) {
  Fleet fleet(10);
  ASSERT_TRUE(fleet.StartSimulator({"--on-terminals", "2", "--down"}));
  FleetResult result = fleet.Run({"--terminals", fleet.ListOfAll(), "--canary", "2"});
  EXPECT_EQ(result.run.exitStatus, 1);
  ASSERT_EQ(result.report.size(), 10u);
  auto by = ByTerminal(result.report);
  EXPECT_EQ(by[fleet.terminal(1)][0]["result"], 0);
  EXPECT_EQ(by[fleet.terminal(2)][0]["result"], 10061);
  for (int number = 3; number <= 10; ++number) {
    const json& line = by[fleet.terminal(number)][0];
    EXPECT_EQ(line["attempts"], 0) << number;
    EXPECT_EQ(line["result"], -100001) << number;
    EXPECT_TRUE(line["started"].is_null());
    EXPECT_EQ(fleet.Connections(fleet.terminal(number)), 0) << number;
    EXPECT_EQ(fleet.Column(fleet.terminal(number), "TrmDtd"), "20000101000000");
  }
  EXPECT_NE(result.run.out.find("-100001       8  nicht gestartet"), std::string::npos)
      << result.run.out;
}

TEST(FleetE2e, CanariesThatSucceedLetTheRestRun) {
  Fleet fleet(6);
  ASSERT_TRUE(fleet.StartSimulator());
  FleetResult result = fleet.Run({"--terminals", fleet.ListOfAll(), "--canary", "2"});
  EXPECT_EQ(result.run.exitStatus, 0) << result.run.out;
  ASSERT_EQ(result.report.size(), 6u);
  // The canaries' lines come first: nothing else ran before both had ended.
  std::set<std::string> first = {result.report[0]["terminal"], result.report[1]["terminal"]};
  EXPECT_EQ(first, (std::set<std::string>{fleet.terminal(1), fleet.terminal(2)}));
}

TEST(FleetE2e, MaxFailedStartsNoNewRunOnceReached) {
  Fleet fleet(10);
  ASSERT_TRUE(fleet.StartSimulator({"--on-terminals", "every:2", "--down"}));
  FleetResult result =
      fleet.Run({"--terminals", fleet.ListOfAll(), "--parallel", "1", "--max-failed", "2"});
  EXPECT_EQ(result.run.exitStatus, 1);
  ASSERT_EQ(result.report.size(), 10u);
  auto by = ByTerminal(result.report);
  for (int number = 1; number <= 4; ++number)
    EXPECT_EQ(by[fleet.terminal(number)][0]["attempts"], 1) << number;
  for (int number = 5; number <= 10; ++number) {
    EXPECT_EQ(by[fleet.terminal(number)][0]["attempts"], 0) << number;
    EXPECT_EQ(fleet.Connections(fleet.terminal(number)), 0) << number;
  }
}

TEST(FleetE2e, StopRequestEndsRunningRunsCleanAndReportsTheRest) {
  if (UnderWine()) GTEST_SKIP() << "a POSIX signal to the fleet runner; Windows' Ctrl-C is not sent here";
  Fleet fleet(20);
  // Slow terminals: each reply a second late, so that runs are under way when the stop comes.
  ASSERT_TRUE(fleet.StartSimulator({"--delay-ms", "1000"}));
  FleetResult result =
      fleet.Run({"--terminals", fleet.ListOfAll(), "--parallel", "4"}, "30", "x", "x", [](int pid) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        kill(pid, SIGINT);
      });
  EXPECT_EQ(result.run.exitStatus, 1);
  ASSERT_EQ(result.report.size(), 20u);
  int stopped = 0;
  int notStarted = 0;
  for (const json& line : result.report) {
    const int code = line["result"];
    if (code == 10004) {
      ++stopped;
      EXPECT_EQ(line["attempts"], 1);
      // Ended clean: its row says so and is no longer active.
      EXPECT_EQ(fleet.Column(line["terminal"], "TrmDst"), "10004");
      EXPECT_EQ(fleet.Column(line["terminal"], "TrmDac"), "0");
    } else if (code == -100001) {
      ++notStarted;
      EXPECT_EQ(line["attempts"], 0);
      EXPECT_EQ(fleet.Connections(line["terminal"]), 0);
    } else {
      EXPECT_EQ(code, 0) << line.dump();
    }
  }
  EXPECT_EQ(stopped, 4) << result.run.out;
  EXPECT_GE(notStarted, 12);
  EXPECT_NE(result.run.out.find("Lauf abgebrochen (Stopp-Anforderung)"), std::string::npos);
}

TEST(FleetE2e, ThreeShardsOfOneListServeEveryTerminalExactlyOnce) {
  Fleet fleet(30);
  ASSERT_TRUE(fleet.StartSimulator());
  const std::string list = fleet.ListOfAll();
  std::vector<json> whole;
  for (int shard = 0; shard < 3; ++shard) {
    FleetResult result =
        fleet.Run({"--terminals", list, "--shard", std::to_string(shard) + "/3"}, "30", "x", "x",
                  {}, "report" + std::to_string(shard) + ".json");
    EXPECT_EQ(result.run.exitStatus, 0) << result.run.out;
    EXPECT_GT(result.report.size(), 3u);  // a fair share, not all or nothing
    EXPECT_LT(result.report.size(), 20u);
    whole.insert(whole.end(), result.report.begin(), result.report.end());
  }
  auto by = ByTerminal(whole);
  EXPECT_EQ(whole.size(), 30u);
  for (const std::string& terminal : fleet.terminals()) {
    EXPECT_EQ(by[terminal].size(), 1u) << terminal;
    EXPECT_EQ(fleet.Connections(terminal), 1) << terminal;
  }
  // auto/N takes the index from the job array's environment.
  FleetResult automatic = fleet.Run({"--terminals", list, "--shard", "auto/3"}, "30", "x", "x", {},
                                    "auto.json", {{"SLURM_ARRAY_TASK_ID", "1"}});
  FleetResult explicitOne = fleet.Run({"--terminals", list, "--shard", "1/3"}, "30", "x", "x", {},
                                      "one.json");
  auto names = [](const std::vector<json>& report) {
    std::set<std::string> set;
    for (const json& line : report) set.insert(line["terminal"]);
    return set;
  };
  EXPECT_EQ(names(automatic.report), names(explicitOne.report));
}

TEST(FleetE2e, FromDatabaseRunsEveryTerminalOfTheTable) {
  Fleet fleet(12);
  ASSERT_TRUE(fleet.StartSimulator());
  FleetResult result = fleet.Run({"--from-database", "--parallel", "4"});
  EXPECT_EQ(result.run.exitStatus, 0) << result.run.out << result.run.err;
  auto by = ByTerminal(result.report);
  EXPECT_EQ(result.report.size(), 12u);
  for (const std::string& terminal : fleet.terminals()) {
    ASSERT_EQ(by[terminal].size(), 1u) << terminal;
    EXPECT_EQ(by[terminal][0]["result"], 0);
  }
}

TEST(FleetE2e, NameListedTwiceRunsTwiceOneAfterTheOther) {
  Fleet fleet(3);
  ASSERT_TRUE(fleet.StartSimulator({"--delay-ms", "200"}));
  // Terminal 1 three times, once in lower case (its letters: none, an address has no case).
  FleetResult result = fleet.Run({"--terminals", fleet.List({1, 2, 1, 3, 1}), "--parallel", "8"});
  EXPECT_EQ(result.run.exitStatus, 0) << result.run.out;
  ASSERT_EQ(result.report.size(), 5u);
  EXPECT_EQ(ByTerminal(result.report)[fleet.terminal(1)].size(), 3u);
  EXPECT_EQ(fleet.Connections(fleet.terminal(1)), 3);
  // Never two connections to it at once.
  EXPECT_EQ(fleet.SimulatorLog().find("second connection waiting"), std::string::npos);
}

TEST(FleetE2e, FiveTerminalsTwoFleetsAtOnceTakeTurnsPerTerminal) {
  Fleet fleet(5);
  // Slow replies, so that the two fleets' runs for one terminal would overlap.
  ASSERT_TRUE(fleet.StartSimulator({"--delay-ms", "150"}));
  const std::string list = fleet.ListOfAll();
  FleetResult second;
  std::thread other([&] { second = fleet.Run({"--terminals", list}, "30", "x", "x", {}, "second.json"); });
  FleetResult first = fleet.Run({"--terminals", list}, "30", "x", "x", {}, "first.json");
  other.join();
  EXPECT_EQ(first.run.exitStatus, 0) << first.run.out << first.run.err;
  EXPECT_EQ(second.run.exitStatus, 0) << second.run.out << second.run.err;
  ASSERT_EQ(first.report.size(), 5u);
  ASSERT_EQ(second.report.size(), 5u);
  for (const std::string& terminal : fleet.terminals()) {
    EXPECT_EQ(fleet.Connections(terminal), 2) << terminal;
    EXPECT_EQ(fleet.Column(terminal, "TrmDac"), "0") << terminal;
  }
  // The per-terminal lock made one run wait for the other: never two connections at once.
  EXPECT_EQ(fleet.SimulatorLog().find("second connection waiting"), std::string::npos);
  EXPECT_NE(fleet.CommLog().find("Terminal wird bereits bedient, warte..."), std::string::npos);
}

TEST(FleetE2e, UsageErrorsEndWithTwoAndStartNothing) {
  Fleet fleet(2);
  ASSERT_TRUE(fleet.StartSimulator());
  for (const std::vector<std::string>& options :
       {std::vector<std::string>{"--terminals", fleet.ListOfAll(), "--shard", "3/3"},
        std::vector<std::string>{"--terminals", fleet.ListOfAll(), "--shard", "auto/3"},
        std::vector<std::string>{"--terminals", fleet.dir() + "/missing.txt"},
        // A folder is no list, not an empty one.
        std::vector<std::string>{"--terminals", fleet.dir()},
        std::vector<std::string>{"--terminals", fleet.ListOfAll(), "--program",
                                 fleet.dir() + "/no-such-program"},
        std::vector<std::string>{"--terminals", fleet.ListOfAll(), "--html",
                                 fleet.dir() + "/no-such-folder/fleet.html"}}) {
    FleetResult result = fleet.Run(options);
    EXPECT_EQ(result.run.exitStatus, 2) << options.back() << result.run.err;
    EXPECT_NE(result.run.err.find("kestrov-fleet: "), std::string::npos);
  }
  EXPECT_EQ(fleet.Connections(fleet.terminal(1)), 0);
}

TEST(FleetE2e, ReaderThatGoesAwayEndsNoFleetEveryTerminalRunsAndIsReported) {
  Fleet fleet(50);
  ASSERT_TRUE(fleet.StartSimulator());
  // The reader takes the first line and goes: later console writes fail, none ends the fleet.
  fleet.launcher = {"/bin/bash", "-c", "\"$@\" 2>&1 | head -1 >/dev/null; exit ${PIPESTATUS[0]}",
                    "fleet"};
  FleetResult result = fleet.Run({"--terminals", fleet.ListOfAll(), "--parallel", "8"});
  ASSERT_EQ(result.report.size(), 50u) << result.run.out << result.run.err;
  auto by = ByTerminal(result.report);
  for (const std::string& terminal : fleet.terminals()) {
    ASSERT_EQ(by[terminal].size(), 1u) << terminal;
    EXPECT_EQ(by[terminal][0]["result"], 0) << terminal;
    EXPECT_EQ(fleet.Connections(terminal), 1) << terminal;
  }
  // The summary had no reader: said with 2, after every run.
  EXPECT_EQ(result.run.exitStatus, 2);
  EXPECT_EQ(result.run.signal, 0);
}

TEST(FleetE2e, ReportThatCannotBeWrittenEndsWithTwoAfterEveryRun) {
  if (UnderWine()) GTEST_SKIP() << "a POSIX device as the report";
  Fleet fleet(5);
  ASSERT_TRUE(fleet.StartSimulator());
  FleetResult result =
      fleet.Run({"--terminals", fleet.ListOfAll()}, "30", "x", "x", {}, "/dev/full");
  EXPECT_EQ(result.run.exitStatus, 2) << result.run.out << result.run.err;
  EXPECT_NE(result.run.err.find("kestrov-fleet: the report /dev/full could not be written"),
            std::string::npos)
      << result.run.err;
  for (const std::string& terminal : fleet.terminals())
    EXPECT_EQ(fleet.Connections(terminal), 1) << terminal;
  EXPECT_NE(result.run.out.find("5 terminals, 5 succeeded"), std::string::npos) << result.run.out;
}

TEST(FleetE2e, ListWithByteOrderMarkServesItsFirstTerminal) {
  Fleet fleet(3);
  ASSERT_TRUE(fleet.StartSimulator());
  const std::string utf8 = fleet.dir() + "/utf8.txt";
  test::WriteFile(utf8, "\xEF\xBB\xBF" + fleet.terminal(1) + "\r\n" + fleet.terminal(2) + "\r\n");
  std::string wide = "\xFF\xFE";
  for (char c : fleet.terminal(3) + "\r\n") wide += std::string{c, '\0'};
  const std::string utf16 = fleet.dir() + "/utf16.txt";
  test::WriteFile(utf16, wide);
  for (const std::string& list : {utf8, utf16}) {
    FleetResult result = fleet.Run({"--terminals", list});
    EXPECT_EQ(result.run.exitStatus, 0) << list << result.run.out << result.run.err;
    for (const json& line : result.report) EXPECT_EQ(line["result"], 0) << line.dump();
  }
  for (int number : {1, 2, 3}) EXPECT_EQ(fleet.Connections(fleet.terminal(number)), 1) << number;
}

TEST(FleetE2e, NamesARunWouldNotTakeAreReportedWithOneAndNeverRun) {
  Fleet fleet(3);
  ASSERT_TRUE(fleet.StartSimulator());
  // The part before the zero byte is terminal 1; the first 255 bytes of the long name hold
  // nothing a run could reach either, but the run must not be asked.
  const std::string zero = fleet.terminal(1) + std::string(1, '\0') + ".evil";
  const std::string tooLong = fleet.terminal(2) + std::string(300, 'x');
  const std::string list = fleet.dir() + "/hostile.txt";
  test::WriteFile(list, zero + "\n" + tooLong + "\n" + fleet.terminal(3) + "\n");
  FleetResult result = fleet.Run({"--terminals", list});
  EXPECT_EQ(result.run.exitStatus, 1) << result.run.out << result.run.err;
  ASSERT_EQ(result.report.size(), 3u);
  auto by = ByTerminal(result.report);
  const struct {
    std::string name;
    const char* reason;
  } refused[] = {{zero, "zero byte"}, {tooLong, "longer than 255"}};
  for (const auto& r : refused) {
    ASSERT_EQ(by[r.name].size(), 1u) << r.reason;
    const json& line = by[r.name][0];
    EXPECT_EQ(line["result"], 1) << line.dump();
    EXPECT_EQ(line["attempts"], 0) << line.dump();
    EXPECT_NE(line.value("reason", "").find(r.reason), std::string::npos) << line.dump();
  }
  EXPECT_EQ(by[fleet.terminal(3)][0]["result"], 0);
  EXPECT_EQ(fleet.Connections(fleet.terminal(1)), 0);
  EXPECT_EQ(fleet.Connections(fleet.terminal(2)), 0);
  EXPECT_EQ(fleet.CommLog().find("Terminal: " + fleet.terminal(1) + "\r"), std::string::npos)
      << "a run was started for the part before the zero byte";
  EXPECT_NE(result.run.out.find("3 terminals, 1 succeeded, 2 failed"), std::string::npos)
      << result.run.out;
}

TEST(FleetE2e, FromDatabaseRunsEveryNameAsStoredWithTheSchemaReadAsTheRunReadsIt) {
  Fleet fleet(2);
  ASSERT_TRUE(fleet.StartSimulator());
  // A name with a trailing blank is a terminal of its own; one longer than a run takes is
  // refused, never run under its first 255 bytes.
  const std::string padded = fleet.terminal(1) + " ";
  const std::string tooLong = std::string(255, 'a') + "-more";
  fleet.AddRow(padded);
  fleet.AddRow(tooLong);
  fleet.AddRow(std::string(255, 'a'));
  fleet.schema = "*none";
  FleetResult result = fleet.Run({"--from-database"});
  EXPECT_EQ(result.run.err.find("could not be read"), std::string::npos) << result.run.err;
  ASSERT_EQ(result.report.size(), 5u) << result.run.out << result.run.err;
  auto by = ByTerminal(result.report);
  ASSERT_EQ(by[padded].size(), 1u);
  ASSERT_EQ(by[tooLong].size(), 1u);
  ASSERT_EQ(by[std::string(255, 'a')].size(), 1u);
  EXPECT_EQ(by[tooLong][0]["result"], 1);
  EXPECT_EQ(by[tooLong][0]["attempts"], 0);
  EXPECT_EQ(by[padded][0]["attempts"], 1);
  // The padded name's own row was the one the run wrote.
  EXPECT_EQ(fleet.Column(padded, "TrmDtp"), "30");
  EXPECT_EQ(by[fleet.terminal(1)][0]["result"], 0);
  EXPECT_EQ(by[fleet.terminal(2)][0]["result"], 0);
}

// Folders whose names hold characters beyond ASCII (on Windows: Windows-1252 characters that the
// C++ library's narrow paths would spoil): the installation, the program, the list, the report
// and the runs' temporary files. A Windows-1252 terminal name reaches the run as that byte and
// the report as UTF-8.
TEST(FleetE2e, FoldersAndNamesBeyondAsciiWork) {
  Fleet fleet(3, "inst-\xC3\xA4");  // a-umlaut as the host writes it (UTF-8)
  ASSERT_TRUE(fleet.StartSimulator());
  const std::string programs = fleet.File("programm-\xC3\xA9");
  std::filesystem::create_directories(programs);
  const std::string original = test::CommandUnderTest("KESTROV_FLEET_E2E_PROGRAM", "kestrov-fleet")
                                   .back();
  const std::string program =
      (std::filesystem::path(original).parent_path() / (UnderWine() ? "Kestrov.exe" : "kestrov"))
          .string();
  const std::string copy = programs + "/" + std::filesystem::path(program).filename().string();
  std::filesystem::copy_file(program, copy);
  const std::string temp = fleet.File("temp-\xC3\xA9");
  std::filesystem::create_directories(temp);
  std::map<std::string, std::string> env;
  if (!UnderWine()) {
    env["TMPDIR"] = temp;
  } else {
    // Wine takes TEMP and TMP from its registry, not from the host: a batch file sets them for
    // the fleet runner it starts.
    auto windowsPath = [](std::string path) {
      for (char& c : path) c = c == '/' ? '\\' : c;
      return "Z:" + path;
    };
    const std::string batch = fleet.File("fleet.bat");
    test::WriteFile(batch, "@set TEMP=%FLEET_TEMP%\r\n@set TMP=%FLEET_TEMP%\r\n@%FLEET_PROGRAM% %*\r\n");
    env["FLEET_TEMP"] = windowsPath(temp);
    env["FLEET_PROGRAM"] = windowsPath(original);
    fleet.command = {FleetCommand().front(), "cmd", "/c", batch};
  }

  FleetResult result = fleet.Run({"--terminals", fleet.List({1, 2, 3}, "liste-\xC3\xBC.txt"),
                                  "--program", copy},
                                 "30", "x", "x", {}, "bericht-\xC3\xB6.json", env);
  EXPECT_EQ(result.run.exitStatus, 0) << result.run.out << result.run.err;
  ASSERT_EQ(result.report.size(), 3u);
  for (const json& line : result.report) EXPECT_EQ(line["result"], 0) << line.dump();

  // A Windows-1252 name, as listed and as a UTF-16 list gives it: the run is asked for the
  // terminal by that byte (its source file is missing, so it ends before it connects).
  const std::string list1252 = fleet.File("names1252.txt");
  test::WriteFile(list1252, "kasse-m\xFC" "ller\n");
  std::string utf16 = "\xFF\xFE";
  for (char16_t unit : std::u16string(u"kasse-\u00FC\r\n\u0141odz\r\n")) {
    utf16 += static_cast<char>(unit & 0xFF);
    utf16 += static_cast<char>(unit >> 8);
  }
  const std::string list16 = fleet.File("names16.txt");
  test::WriteFile(list16, utf16);
  for (const std::string& list : {list1252, list16}) {
    FleetResult named = fleet.Run({"--terminals", list, "--program", copy}, "1", "x",
                                  "missing.app", {}, "names.json", env);
    EXPECT_EQ(named.run.exitStatus, 1) << named.run.err;
    for (const json& line : named.report) {
      const std::string name = line["terminal"];
      if (name == "kasse-m\u00FCller" || name == "kasse-\u00FC") {
        EXPECT_EQ(line["result"], 1) << line.dump();
        EXPECT_EQ(line["attempts"], 1) << line.dump();
      } else if (UnderWine()) {
        // L with stroke has no Windows-1252 byte: refused, never run as "Lodz".
        EXPECT_EQ(name, "?odz");
        EXPECT_EQ(line["attempts"], 0) << line.dump();
        EXPECT_NE(line.value("reason", "").find("Windows-1252"), std::string::npos);
      } else {
        EXPECT_EQ(name, "\u0141odz");
      }
    }
  }
  const std::string log = fleet.CommLog();
  EXPECT_NE(log.find("Terminal: kasse-m\xFC" "ller"), std::string::npos) << log;
  // From the UTF-16 list: Windows-1252 for a Windows run, UTF-8 for a POSIX one.
  EXPECT_NE(log.find(UnderWine() ? "Terminal: kasse-\xFC\r" : "Terminal: kasse-\xC3\xBC\r"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("Terminal: Lodz"), std::string::npos);
  // Nothing of the runs' files is left behind in the temporary folder.
  EXPECT_TRUE(std::filesystem::is_empty(temp));
}

// A path argument with a character that Windows-1252 lacks names no other file: Windows would
// make "\u0141" an "L" by its look-alike conversion.
TEST(FleetE2e, ArgumentsWithCharactersTheRunsCannotTakeEndWithTwo) {
  if (!UnderWine()) GTEST_SKIP() << "POSIX arguments are bytes and lose nothing";
  Fleet fleet(2);
  ASSERT_TRUE(fleet.StartSimulator());
  const std::string list = fleet.ListOfAll();
  test::WriteFile(fleet.File("Lista.txt"), test::ReadFile(list));
  const std::vector<std::vector<std::string>> cases = {
      {"--terminals", fleet.File("\xC5\x81ista.txt")},
      {"--terminals", list, "--program", fleet.File("\xC5\x81odz.exe")},
  };
  for (const std::vector<std::string>& options : cases) {
    FleetResult result = fleet.Run(options);
    EXPECT_EQ(result.run.exitStatus, 2) << options.back() << result.run.err;
    EXPECT_NE(result.run.err.find("Windows-1252"), std::string::npos) << result.run.err;
  }
  FleetResult report = fleet.Run({"--terminals", list}, "30", "x", "x", {}, "\xC5\x81report.json");
  EXPECT_EQ(report.run.exitStatus, 2) << report.run.err;
  EXPECT_FALSE(test::FileExists(fleet.File("Lreport.json")));
  for (const std::string& terminal : fleet.terminals()) EXPECT_EQ(fleet.Connections(terminal), 0);
}

// More terminals than one block of test addresses holds: `count` consecutive addresses from
// 127.<201..250>.<x>.1, a region the other tests' addresses (127.<1..200>...) never reach.
std::vector<std::string> WideLoopbackBlock(int count) {
  const int pid = static_cast<int>(getpid());
  const uint32_t first = (127u << 24) | static_cast<uint32_t>(201 + pid % 50) << 16 |
                         static_cast<uint32_t>(4 * ((pid / 50) % 60)) << 8 | 1u;
  std::vector<std::string> addresses;
  for (int i = 0; i < count; ++i) {
    const uint32_t a = first + static_cast<uint32_t>(i);
    addresses.push_back(std::to_string(a >> 24) + "." + std::to_string((a >> 16) & 255) + "." +
                        std::to_string((a >> 8) & 255) + "." + std::to_string(a & 255));
  }
  return addresses;
}

// Debian's chromium without a window, a profile of its own and nothing that reaches out on its
// own; "" when this machine has none.
std::string Chromium() {
  const char* given = std::getenv("KESTROV_CHROMIUM");
  const std::string path = given != nullptr && *given != '\0' ? given : "/usr/bin/chromium";
  return test::FileExists(path) ? path : "";
}

test::ProgramResult Browse(const std::string& chromium, const std::string& folder,
                           const std::vector<std::string>& what) {
  std::vector<std::string> args = {"--headless", "--no-sandbox", "--disable-gpu", "--disable-quic",
                                   "--no-first-run", "--disable-background-networking",
                                   "--disable-component-update", "--disable-sync",
                                   "--user-data-dir=" + folder + "/profile",
                                   "--enable-logging=stderr", "--v=0"};
  args.insert(args.end(), what.begin(), what.end());
  return test::RunProgram(chromium, args, folder, {}, 120);
}

struct Tile {
  std::string cls;
  int result;
  std::string title;  // as the browser holds it: references read, line ends as they are
};

// The tiles in the browser's document, in order.
std::vector<Tile> TilesOf(const std::string& dom) {
  std::vector<Tile> tiles;
  const std::regex tile(R"re(<div class="tile ([a-z]+)" data-result="(-?[0-9]+)" title="([^"]*)">)re");
  for (auto it = std::sregex_iterator(dom.begin(), dom.end(), tile); it != std::sregex_iterator(); ++it) {
    std::string title = (*it)[3].str();
    for (const auto& [ref, text] : std::vector<std::pair<std::string, std::string>>{
             {"&quot;", "\""}, {"&lt;", "<"}, {"&gt;", ">"}, {"&nbsp;", "\xC2\xA0"}, {"&amp;", "&"}}) {
      for (std::size_t at = 0; (at = title.find(ref, at)) != std::string::npos; at += text.size())
        title.replace(at, ref.size(), text);
    }
    tiles.push_back({(*it)[1].str(), std::stoi((*it)[2].str()), title});
  }
  return tiles;
}

// Where the browser's picture of the page is kept for CI (.ci/run names it).
std::string ArtifactFolder() {
  const char* build = std::getenv("KESTROV_BUILD_DIR");
  const std::string folder =
      (build != nullptr && *build != '\0' ? std::string(build)
                                          : std::filesystem::path(test::BuiltProgram("kestrov-fleet"))
                                                .parent_path()
                                                .string()) +
      "/artifacts";
  std::filesystem::create_directories(folder);
  return folder;
}

// Loads the page in the browser: no error on the way, its tiles as the run's records say, and a
// screenshot kept as `picture`.
void ExpectPageInBrowser(const std::string& chromium, const std::string& folder,
                         const std::string& page, const std::vector<json>& records,
                         const std::string& picture) {
  const test::ProgramResult dom = Browse(chromium, folder, {"--dump-dom", "file://" + page});
  ASSERT_EQ(dom.exitStatus, 0) << dom.err.substr(0, 4000);
  // The page asks for nothing and runs nothing: no console message, no load that failed.
  for (const char* said : {"CONSOLE", "Uncaught", "Failed to load", "net::ERR_"})
    EXPECT_EQ(dom.err.find(said), std::string::npos) << said << "\n" << dom.err.substr(0, 4000);
  EXPECT_NE(dom.out.find("</html>"), std::string::npos);
  const std::vector<Tile> tiles = TilesOf(dom.out);
  ASSERT_EQ(tiles.size(), records.size());
  for (std::size_t i = 0; i < records.size(); ++i) {
    const int result = records[i]["result"].get<int>();
    EXPECT_EQ(tiles[i].cls, fleet::ResultClass(result)) << records[i].dump();
    EXPECT_EQ(tiles[i].result, result);
    const std::string name = records[i]["terminal"].get<std::string>();
    EXPECT_EQ(tiles[i].title.substr(0, name.size() + 1), name + "\n") << tiles[i].title;
    EXPECT_NE(tiles[i].title.find(records[i]["meaning"].get<std::string>()), std::string::npos)
        << tiles[i].title;
  }
  std::filesystem::remove(picture);
  const test::ProgramResult shot =
      Browse(chromium, folder, {"--window-size=1280,1800", "--screenshot=" + picture, "file://" + page});
  EXPECT_EQ(shot.exitStatus, 0) << shot.err.substr(0, 4000);
  EXPECT_GT(std::filesystem::exists(picture) ? std::filesystem::file_size(picture) : 0u, 10000u);
}

TEST(FleetE2e, PageOfAThousandTerminalRunWithFaultsShowsInABrowserAndSummaryJoinsTheShards) {
  const std::string chromium = Chromium();
  if (chromium.empty()) GTEST_SKIP() << "no chromium (/usr/bin/chromium) to open the page with";
  Fleet fleet(WideLoopbackBlock(1000));
  // Every 10th terminal does not listen; every 7th refuses the run with its greeting.
  ASSERT_TRUE(fleet.StartSimulator({"--on-terminals", "every:10", "--down", "--on-terminals",
                                    "every:7", "--greeting-code", "421"}));
  const std::string page = fleet.dir() + "/fleet.html";
  const auto started = std::chrono::steady_clock::now();
  FleetResult result = fleet.Run({"--terminals", fleet.ListOfAll(), "--parallel", "32", "--retry",
                                  "1", "--html", page, "--shard", "0/1"});
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  EXPECT_EQ(result.run.exitStatus, 1) << result.run.err.substr(0, 2000);
  ASSERT_EQ(result.report.size(), 1000u);
  std::map<std::string, int> classes;
  for (const json& line : result.report) ++classes[fleet::ResultClass(line["result"].get<int>())];
  EXPECT_EQ(classes["unreachable"], 100) << took << " s";
  EXPECT_GT(classes["refused"], 100);
  EXPECT_GT(classes["ok"], 700);
  const std::string html = test::ReadFile(page);
  EXPECT_LT(html.size(), 1024u * 1024u);
  // The runs started again are marked on the time axis, each new start with a stroke.
  std::size_t restarts = 0, strokes = 0;
  for (const json& line : result.report) restarts += line["attempts"].get<std::size_t>() - 1;
  for (std::size_t at = 0; (at = html.find("<line class=\"restart\"", at)) != std::string::npos; ++at) ++strokes;
  EXPECT_EQ(strokes, restarts);
  EXPECT_GE(restarts, 100u);
  EXPECT_NE(html.find(" retried\""), std::string::npos);
  // The report lines come in the order the runs ended, as the page's tiles do.
  ExpectPageInBrowser(chromium, fleet.dir(), page, result.report,
                      ArtifactFolder() + "/fleet-run-page.png");

  // A second shard's report with hostile names: summary over both, then its page.
  std::string hostileReport;
  std::vector<json> hostile;
  const std::pair<std::string, int> names[] = {
      {"<script>alert(1)</script>", 0},
      {"\"><img src=x onerror=alert(1)>", 10061},
      {"x' onmouseover='alert(1)", 530},
      {"</div></body><style>*{display:none}</style>", 10004},
      {"k\xC3\xA4sse & <b>bold</b>", kResultNotStarted},
      {"-->< !-- &amp; &#10;", -99999},
  };
  for (const auto& [name, code] : names) {
    fleet::RunRecord record;
    record.terminal = name;
    record.typ = 30;
    record.result = code;
    record.attempts = code == kResultNotStarted ? 0 : 1;
    if (record.attempts > 0) {
      record.started = fleet::IsoUtc(std::chrono::system_clock::now());
      record.seconds = 0.5;
    }
    hostileReport += fleet::ReportLine(record);
    hostile.push_back(json::parse(fleet::ReportLine(record)));
  }
  test::WriteFile(fleet.dir() + "/report-1.json", hostileReport);
  const test::ProgramResult summary = test::RunProgram(
      FleetCommand().front(),
      {"summary", fleet.dir() + "/report.json", fleet.dir() + "/report-1.json", "--html",
       fleet.dir() + "/summary.html", "--report", fleet.dir() + "/all.json"},
      fleet.dir());
  EXPECT_EQ(summary.exitStatus, 1) << summary.err;
  EXPECT_NE(summary.out.find("1006 terminals, "), std::string::npos) << summary.out;
  EXPECT_EQ(test::ReadFile(fleet.dir() + "/all.json"),
            test::ReadFile(fleet.dir() + "/report.json") + hostileReport);
  std::vector<json> all = result.report;
  all.insert(all.end(), hostile.begin(), hostile.end());
  const std::string summaryPage = test::ReadFile(fleet.dir() + "/summary.html");
  for (const char* tag : {"<script", "<img", "<b>", "<style>*"})
    EXPECT_EQ(summaryPage.find(tag), std::string::npos) << tag;
  ExpectPageInBrowser(chromium, fleet.dir(), fleet.dir() + "/summary.html", all,
                      ArtifactFolder() + "/fleet-summary-page.png");
  // The same shard twice is no summary.
  EXPECT_EQ(test::RunProgram(FleetCommand().front(),
                             {"summary", fleet.dir() + "/report.json", fleet.dir() + "/all.json"},
                             fleet.dir())
                .exitStatus,
            2);
}

// Terminals without a row are served, and the report and summary say that nothing of their runs
// is recorded.
TEST(FleetE2e, TerminalsWithoutARowAreServedAndReportedNotRecorded) {
  Fleet fleet(4);
  fleet.Sql("DELETE FROM KVR1140TRM WHERE TrmNam IN ('" + fleet.terminal(2) + "', '" +
            fleet.terminal(4) + "')");
  ASSERT_TRUE(fleet.StartSimulator());
  FleetResult result = fleet.Run({"--terminals", fleet.ListOfAll()});
  EXPECT_EQ(result.run.exitStatus, 0) << result.run.out << result.run.err;
  auto by = ByTerminal(result.report);
  for (int number = 1; number <= 4; ++number) {
    const json& line = by[fleet.terminal(number)].at(0);
    EXPECT_EQ(line["result"], 0) << line.dump();
    EXPECT_EQ(line["recorded"], number % 2 == 1) << line.dump();
  }
  // kestrov-fleet.exe writes its console in text mode.
  const std::string summary = test::ConsoleText(result.run.out, UnderWine());
  const std::size_t notRecorded =
      summary.find("Not recorded: 2 terminals have no row in the terminal table:\n");
  ASSERT_NE(notRecorded, std::string::npos) << summary;
  // Named in the order their runs ended.
  const std::string named = summary.substr(notRecorded);
  for (int number : {2, 4})
    EXPECT_NE(named.find("\n  " + fleet.terminal(number) + "\n"), std::string::npos) << named;
  for (int number : {1, 3})
    EXPECT_EQ(named.find(fleet.terminal(number) + "\n"), std::string::npos) << named;
}

// idle, busy and stale told apart, on one installation (SQLite: the lock file) and from another
// installation on the same PostgreSQL database (the database's lock); --clear-stale ends the
// stale row and leaves the busy one alone.
class FleetStatus : public ::testing::TestWithParam<kestrov::testing::DbKind> {};

TEST_P(FleetStatus, IdleBusyAndStaleToldApartAndOnlyStaleRowsCleared) {
  const bool postgres = GetParam() == kestrov::testing::DbKind::kPostgreSql;
  Fleet fleet(3, GetParam());
  std::unique_ptr<Fleet> otherHost;
  if (postgres) otherHost = std::make_unique<Fleet>(Fleet::SharingTheDatabaseOf{fleet});
  const Fleet& asking = postgres ? *otherHost : fleet;
  const std::string& idle = fleet.terminal(1);
  const std::string& busy = fleet.terminal(2);
  const std::string& stale = fleet.terminal(3);
  // A run killed earlier left both rows busy; the slow terminal is being served again.
  fleet.Sql("UPDATE KVR1140TRM SET TrmDac = 1, TrmDtp = 1, TrmDbe = 'web' WHERE TrmNam IN ('" +
            busy + "', '" + stale + "')");
  ASSERT_TRUE(fleet.StartSimulator({"--on-terminals", "2", "--delay-ms", "1500"}));
  test::ProgramResult shown, cleared, after;
  test::ProgramResult served = fleet.RunOne(busy, [&](int) {
    ASSERT_TRUE(WaitUntil([&] { return fleet.Connections(busy) == 1; }, 20000));
    shown = asking.Status({"--json", "*none"});
    cleared = asking.Status({"--clear-stale"});
    after = asking.Status({"--json"});
  });
  EXPECT_EQ(served.resultCode, 0) << served.out;
  EXPECT_EQ(shown.exitStatus, 0) << shown.err;
  auto states = StatusByTerminal(shown.out);
  ASSERT_EQ(states.size(), 3u) << shown.out;
  EXPECT_EQ(states[idle]["state"], "idle");
  EXPECT_EQ(states[busy]["state"], "busy");
  EXPECT_EQ(states[stale]["state"], "stale");
  EXPECT_EQ(states[stale]["typ"], 1);
  EXPECT_TRUE(states[stale]["status"].is_null());
  EXPECT_EQ(states[stale]["user"], "web");
  EXPECT_EQ(states[idle]["since"], "20000101000000");

  EXPECT_EQ(cleared.exitStatus, 0) << cleared.err;
  EXPECT_NE(cleared.out.find("kestrov-fleet: 1 stale rows cleared\n"), std::string::npos)
      << cleared.out;
  auto later = StatusByTerminal(after.out);
  EXPECT_EQ(later[stale]["state"], "idle");
  EXPECT_EQ(later[stale]["status"], 10004);
  EXPECT_EQ(later[busy]["state"], "busy");
  // The served run went on undisturbed and ended its row itself.
  EXPECT_EQ(fleet.Column(busy, "TrmDac"), "0");
  EXPECT_EQ(fleet.Column(busy, "TrmDtp"), "30");
}

INSTANTIATE_TEST_SUITE_P(Dialects, FleetStatus,
                         ::testing::Values(kestrov::testing::DbKind::kSqlite,
                                           kestrov::testing::DbKind::kPostgreSql),
                         [](const ::testing::TestParamInfo<kestrov::testing::DbKind>& info) {
                           return info.param == kestrov::testing::DbKind::kSqlite ? "Sqlite"
                                                                                  : "PostgreSql";
                         });

TEST(FleetStatusE2e, UnreadableTableEndsWithTwoAndTheDatabasesWords) {
  Fleet fleet(1);
  fleet.Sql("DROP TABLE KVR1140TRM");
  test::ProgramResult status = fleet.Status();
  EXPECT_EQ(status.exitStatus, 2);
  EXPECT_NE(status.err.find("kestrov-fleet: the terminal table could not be read: -1"),
            std::string::npos)
      << status.err;
  EXPECT_NE(status.err.find("KVR1140TRM"), std::string::npos) << status.err;
}

// Two installations (two hosts: their own folders, logs and lock folders) on one PostgreSQL
// database: their runs for one terminal take turns through the database's lock.
TEST(SharedDatabasePostgreSql, TwoInstallationsTakeTurnsOnATerminal) {
  Fleet first(1, kestrov::testing::DbKind::kPostgreSql);
  Fleet second(Fleet::SharingTheDatabaseOf{first});
  const std::string& terminal = first.terminal(1);
  ASSERT_TRUE(first.StartSimulator({"--delay-ms", "300"}));
  test::ProgramResult other;
  std::thread secondHost([&] { other = second.RunOne(terminal); });
  test::ProgramResult run = first.RunOne(terminal);
  secondHost.join();
  EXPECT_EQ(run.resultCode, 0) << run.out;
  EXPECT_EQ(other.resultCode, 0) << other.out;
  EXPECT_EQ(first.Connections(terminal), 2);
  // Never two connections at once: one run waited for the other's whole run.
  EXPECT_EQ(first.SimulatorLog().find("second connection waiting"), std::string::npos);
  const bool firstWaited =
      first.CommLog().find("Terminal wird bereits bedient, warte...") != std::string::npos;
  const bool secondWaited =
      second.CommLog().find("Terminal wird bereits bedient, warte...") != std::string::npos;
  EXPECT_NE(firstWaited, secondWaited);
  EXPECT_EQ(first.Column(terminal, "TrmDac"), "0");
}

// A run killed while it holds the terminal: the server lets its lock go with its session, and the
// other host's waiting run gets the terminal within a second.
TEST(SharedDatabasePostgreSql, KilledHolderFreesTheTerminalForTheOtherHost) {
  Fleet first(1, kestrov::testing::DbKind::kPostgreSql);
  Fleet second(Fleet::SharingTheDatabaseOf{first});
  const std::string& terminal = first.terminal(1);
  // The first connection's activity query never gets its answer; the next one does.
  ASSERT_TRUE(first.StartSimulator({"--faults-on", "1", "--silent-on", "QRYACTIVE"}));
  std::chrono::steady_clock::time_point killed, ended;
  test::ProgramResult other;
  test::ProgramResult holder = first.RunOne(terminal, [&](int pid) {
    ASSERT_TRUE(WaitUntil([&] { return first.Connections(terminal) == 1; }, 20000));
    std::thread secondHost([&] {
      other = second.RunOne(terminal);
      ended = std::chrono::steady_clock::now();
    });
    const bool waiting = WaitUntil(
        [&] {
          return second.CommLog().find("Terminal wird bereits bedient, warte...") !=
                 std::string::npos;
        },
        20000);
    killed = std::chrono::steady_clock::now();
    kill(pid, SIGKILL);
    secondHost.join();
    EXPECT_TRUE(waiting);
  });
  EXPECT_EQ(other.resultCode, 0) << other.out;
  const double seconds = std::chrono::duration<double>(ended - killed).count();
  // The lock is free at once; the rest is the waiting run's own dialogue.
  EXPECT_LT(seconds, 2.0) << "from the kill to the other host's run ending";
  std::printf("killed holder: the other host's run ended %.2f s later\n", seconds);
  EXPECT_EQ(first.Connections(terminal), 2);
  EXPECT_EQ(first.Column(terminal, "TrmDac"), "0");
}

// A thousand terminals with faults (down, slow, closing after the login, silent): every report
// line agrees with its terminal's row.
TEST(FleetE2e, ThousandTerminalsWithFaultsEveryReportLineAgreesWithItsRow) {
  if (UnderWine()) GTEST_SKIP() << "the native fleet's scale; the Windows runs are tested above";
  Fleet fleet(WideLoopbackBlock(1000));
  ASSERT_TRUE(fleet.StartSimulator({"--on-terminals", "every:17", "--down",              //
                                    "--on-terminals", "every:13", "--delay-ms", "400",   //
                                    "--on-terminals", "every:11", "--close-on", "QRYACTIVE",  //
                                    "--on-terminals", "every:97", "--silent-on", "QRYACTIVE"}));
  FleetResult result = fleet.Run({"--terminals", fleet.ListOfAll(), "--parallel", "64"});
  EXPECT_EQ(result.run.exitStatus, 1);
  ASSERT_EQ(result.report.size(), 1000u);
  std::map<int, int> perResult;
  kestrov::testing::OdbcConnection conn(fleet.db());
  for (const json& line : result.report) {
    const std::string terminal = line["terminal"];
    const int code = line["result"];
    ++perResult[code];
    auto row = conn.QueryRow("SELECT TrmDst, TrmDac, TrmDtp FROM KVR1140TRM WHERE TrmNam = '" +
                             terminal + "'");
    ASSERT_TRUE(row.has_value()) << terminal;
    EXPECT_EQ((*row)[0].value_or("NULL"), code == 0 ? "NULL" : std::to_string(code))
        << line.dump();
    EXPECT_EQ((*row)[1].value_or("NULL"), "0") << terminal;
    EXPECT_EQ((*row)[2].value_or("NULL"), "30") << terminal;
    EXPECT_EQ(line["recorded"], true) << terminal;
  }
  // Each fault had its terminals, and only their codes came back.
  EXPECT_GT(perResult[0], 700);
  EXPECT_GT(perResult[10061], 50);
  EXPECT_GT(perResult[10035], 80);
  for (const auto& [code, count] : perResult) {
    EXPECT_TRUE(code == 0 || code == 10061 || code == 10035) << code << ": " << count;
  }
}

}  // namespace
}  // namespace kestrov::e2e
