// Runs side by side, as a fleet of terminals sees them: many runs at once on one SQLite file, and
// one terminal served by one run at a time. Against the simulator standing for many terminals.
#include <build_settings.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "installation.h"

namespace kestrov::e2e {
namespace {

using Clock = std::chrono::steady_clock;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr char kWaitLine[] = "Terminal wird bereits bedient, warte...";
constexpr char kBusyLine[] = "Terminal belegt --> Abbruch";

// How many times `part` occurs in `text`.
size_t Count(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// Waits until `read()` holds `part`, at most 20 s; whether it does.
bool WaitUntil(const std::function<std::string()>& read, const std::string& part) {
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(20);
  while (read().find(part) == std::string::npos) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

class SideBySide : public ::testing::Test {
 protected:
  // Rows for `count` terminals of their own and one simulator standing for them (with
  // `options` after the common ones); their names. Empty when the simulator did not come up.
  std::vector<std::string> StartTerminals(int count, const std::vector<std::string>& options = {}) {
    std::vector<std::string> names = test::UniqueLoopbackBlock(count);
    for (const std::string& name : names) {
      fx.Exec("INSERT INTO KVR1140TRM (TrmNam, TrmDtd, TrmDac) VALUES ('" + name +
              "', '20000101000000', 0)");
    }
    const std::string ready = fx.dir() + "/terminals.ready";
    std::vector<std::string> args = {"--terminals", std::to_string(count), "--first-address",
                                     names.front(), "--ready-file",        ready,
                                     "--log",       SimulatorLogPath(),    "--discard"};
    args.insert(args.end(), options.begin(), options.end());
    simulator_ = std::make_unique<test::BackgroundProcess>(test::BuiltProgram("kestrov-termsim"),
                                                           args, fx.dir());
    if (!test::WaitForFile(ready, 10000)) return {};
    return names;
  }
  std::string SimulatorLogPath() const { return fx.dir() + "/terminals.log"; }
  std::string SimulatorLog() const { return test::ReadFile(SimulatorLogPath()); }

  // Every write of `terminal`'s row from now on: who ran it and the active flag, in order
  // ("first 1", "first 0", ...).
  void RecordWrites(const std::string& terminal) {
    fx.Exec("CREATE TABLE run_history (seq INTEGER PRIMARY KEY AUTOINCREMENT, entry TEXT)");
    fx.Exec("CREATE TRIGGER record_run AFTER UPDATE ON KVR1140TRM WHEN new.TrmNam = '" + terminal +
            "' BEGIN INSERT INTO run_history (entry) VALUES (new.TrmDbe || ' ' || new.TrmDac); "
            "END");
  }
  std::vector<std::string> Writes() {
    std::vector<std::string> writes;
    kestrov::testing::OdbcConnection conn(fx.db());
    for (int seq = 1;; ++seq) {
      auto row = conn.QueryRow("SELECT entry FROM run_history WHERE seq = " + std::to_string(seq));
      if (!row) break;
      writes.push_back(Value((*row)[0]));
    }
    return writes;
  }

  // One run of `typ` on `terminal` by `user`, as the caller starts it.
  test::ProgramResult RunOn(const std::string& terminal, const std::string& typ,
                            const std::string& source = "x", const std::string& user = "tester",
                            const std::map<std::string, std::string>& env = {},
                            const std::function<void(int pid)>& whileRunning = {}) {
    return fx.Run({user, terminal, typ, "x", source, "*NONE"}, false, whileRunning, env);
  }

  // The terminal's row: TrmDtd, TrmDbe, TrmDnm, TrmDtp, TrmDst, TrmDpg, TrmDac.
  kestrov::testing::OdbcConnection::Row RowOf(const std::string& terminal) {
    kestrov::testing::OdbcConnection conn(fx.db());
    auto row = conn.QueryRow(
        "SELECT TrmDtd, TrmDbe, TrmDnm, TrmDtp, TrmDst, TrmDpg, TrmDac FROM KVR1140TRM WHERE "
        "TrmNam = '" +
        terminal + "'");
    return row.value_or(kestrov::testing::OdbcConnection::Row(7));
  }

  InstallationFixture fx;
  std::unique_ptr<test::BackgroundProcess> simulator_;
};

// --- One SQLite file under many runs -----------------------------------------------------------

// 64 runs at once write their rows into one SQLite file, half of them a program download with
// its progress writes: none finds the database locked, every row ends as its run left it. The
// data source is the tests' usual one (WAL, synchronous NORMAL, a lock time-out).
TEST_F(SideBySide, ParallelRunsSixtyFourAtOnceOnOneSqliteFile) {
  if (WindowsProgram())
    GTEST_SKIP() << "64 Windows programs at once are more than Wine carries here";
  constexpr int kRuns = 64;
  std::vector<std::string> terminals = StartTerminals(kRuns);
  ASSERT_EQ(terminals.size(), static_cast<size_t>(kRuns));
  const std::string program = fx.dir() + "/Files/App.bin";
  test::WriteFile(program, std::string(70000, 'k'));

  std::vector<test::ProgramResult> results(kRuns);
  std::vector<std::thread> runs;
  for (int i = 0; i < kRuns; ++i) {
    runs.emplace_back([&, i] {
      results[i] = RunOn(terminals[i], i % 2 == 0 ? "30" : "1", i % 2 == 0 ? "x" : program);
    });
  }
  for (std::thread& t : runs) t.join();

  for (int i = 0; i < kRuns; ++i) {
    SCOPED_TRACE(terminals[i]);
    EXPECT_EQ(results[i].resultCode, 0) << results[i].out;
    auto row = RowOf(terminals[i]);
    EXPECT_EQ(Value(row[3]), i % 2 == 0 ? "30" : "1");
    EXPECT_EQ(Value(row[5]), i % 2 == 0 ? "0" : "100");
    EXPECT_EQ(Value(row[6]), "0");
  }
  const std::string log = fx.LogBytes();
  EXPECT_THAT(log, ::testing::Not(::testing::HasSubstr("Fehler Schreiben Kvr1140Trm")));
  EXPECT_THAT(log, ::testing::Not(::testing::HasSubstr("Fehler Lesen Kvr1140Trm")));
  EXPECT_THAT(log, ::testing::Not(::testing::HasSubstr("DbConnect-Fehler")));
  kestrov::testing::OdbcConnection conn(fx.db());
  EXPECT_EQ(Value(conn.QueryRow("PRAGMA journal_mode")
                      .value_or(kestrov::testing::OdbcConnection::Row(1))[0]),
            "wal");
}

// --- One terminal, one run at a time
// --------------------------------------------------------------

// The terminals answer slowly (every reply 500 ms late), so that a run holds its terminal for
// about two seconds.
const std::vector<std::string> kSlowTerminals = {"--delay-ms", "500"};

TEST_F(SideBySide, TwoRunsForOneTerminalTakeTurns) {
  std::vector<std::string> terminals = StartTerminals(1, kSlowTerminals);
  ASSERT_EQ(terminals.size(), 1u);
  RecordWrites(terminals[0]);
  test::ProgramResult first, second;
  std::thread a([&] { first = RunOn(terminals[0], "30", "x", "first"); });
  std::thread b([&] { second = RunOn(terminals[0], "30", "x", "second"); });
  a.join();
  b.join();
  EXPECT_EQ(first.resultCode, 0) << first.out;
  EXPECT_EQ(second.resultCode, 0) << second.out;

  // One waited, then both talked to the terminal, one after the other, and wrote the row so.
  EXPECT_EQ(Count(fx.LogBytes(), kWaitLine), 1u);
  const std::string simulator = SimulatorLog();
  EXPECT_THAT(simulator, HasSubstr(terminals[0] + " [2] connection from"));
  EXPECT_THAT(simulator, Not(HasSubstr("second connection waiting")));
  std::vector<std::string> writes = Writes();
  ASSERT_EQ(writes.size(), 4u);
  const std::string user = writes[0].substr(0, writes[0].find(' '));
  const std::string other = user == "first" ? "second" : "first";
  EXPECT_EQ(writes,
            (std::vector<std::string>{user + " 1", user + " 0", other + " 1", other + " 0"}));
  EXPECT_TRUE(
      test::FileExists(fx.dir() + "/Quarvelon_php/log/kestrov-locks/" + terminals[0] + ".lck"));
}

// A run that may wait one second while another holds the terminal gives up: 10037, and neither
// the row nor the terminal sees it.
TEST_F(SideBySide, ARunThatMayNotWaitLeavesRowAndTerminalAlone) {
  std::vector<std::string> terminals = StartTerminals(1, kSlowTerminals);
  ASSERT_EQ(terminals.size(), 1u);
  RecordWrites(terminals[0]);
  test::ProgramResult first;
  std::thread a([&] { first = RunOn(terminals[0], "30", "x", "first"); });
  ASSERT_TRUE(WaitUntil([&] { return SimulatorLog(); }, terminals[0] + " [1] connection from"));
  const Clock::time_point started = Clock::now();
  test::ProgramResult third =
      RunOn(terminals[0], "21", "x", "third", {{"KESTROV_TERMINAL_WAIT", "1"}});
  const double waited = std::chrono::duration<double>(Clock::now() - started).count();
  const std::string simulatorThen = SimulatorLog();
  a.join();

  EXPECT_EQ(third.resultCode, 10037);
  EXPECT_EQ(ConsoleText(third), std::string(kBusyLine) + "\n");
  EXPECT_GE(waited, 0.9);
  EXPECT_LT(waited, 10.0);
  // The first run's lines come between the third's in the shared log.
  const std::string log = fx.LogBytes();
  EXPECT_EQ(Count(log, kWaitLine), 1u);
  EXPECT_EQ(Count(log, kBusyLine), 1u);
  EXPECT_LT(log.find(kWaitLine), log.find(kBusyLine));
  EXPECT_EQ(first.resultCode, 0) << first.out;
  EXPECT_EQ(Writes(), (std::vector<std::string>{"first 1", "first 0"}));
  EXPECT_THAT(SimulatorLog(), Not(HasSubstr(terminals[0] + " [2]")));
  EXPECT_THAT(simulatorThen, Not(HasSubstr("second connection waiting")));
}

// The lock is the terminal's: runs on two terminals talk to them at the same time.
TEST_F(SideBySide, RunsOnDifferentTerminalsOverlap) {
  std::vector<std::string> terminals = StartTerminals(2, kSlowTerminals);
  ASSERT_EQ(terminals.size(), 2u);
  test::ProgramResult one, two;
  std::thread a([&] { one = RunOn(terminals[0], "30"); });
  std::thread b([&] { two = RunOn(terminals[1], "30"); });
  a.join();
  b.join();
  EXPECT_EQ(one.resultCode, 0) << one.out;
  EXPECT_EQ(two.resultCode, 0) << two.out;
  EXPECT_THAT(fx.LogBytes(), Not(HasSubstr(kWaitLine)));
  // Each terminal's connection began before the other's ended (the log is in time order).
  const std::string simulator = SimulatorLog();
  auto at = [&](const std::string& terminal, const char* event) {
    return simulator.find(terminal + " [1] " + event);
  };
  ASSERT_NE(at(terminals[0], "connection closed"), std::string::npos);
  ASSERT_NE(at(terminals[1], "connection closed"), std::string::npos);
  EXPECT_LT(at(terminals[1], "connection from"), at(terminals[0], "connection closed"));
  EXPECT_LT(at(terminals[0], "connection from"), at(terminals[1], "connection closed"));
}

// A stop request ends the wait for the terminal at once, as it ends every wait: 10004, and the
// row never shows the stopped run.
TEST_F(SideBySide, StopRequestEndsTheWaitForTheTerminal) {
  // SIGINT: under Wine it reaches a Windows program as Ctrl-C.
  std::vector<std::string> terminals = StartTerminals(1, {"--delay-ms", "1500"});
  ASSERT_EQ(terminals.size(), 1u);
  RecordWrites(terminals[0]);
  test::ProgramResult first;
  std::thread a([&] { first = RunOn(terminals[0], "30", "x", "first"); });
  ASSERT_TRUE(WaitUntil([&] { return SimulatorLog(); }, terminals[0] + " [1] connection from"));
  Clock::time_point sent{};
  test::ProgramResult stopped = RunOn(terminals[0], "30", "x", "stopped", {}, [&](int pid) {
    WaitUntil([&] { return fx.LogBytes(); }, kWaitLine);
    sent = Clock::now();
    ::kill(pid, SIGINT);
  });
  const Clock::time_point ended = Clock::now();
  a.join();

  EXPECT_EQ(stopped.resultCode, 10004);
  EXPECT_LT(std::chrono::duration<double>(ended - sent).count(), 3.0);
  EXPECT_EQ(first.resultCode, 0) << first.out;
  EXPECT_THAT(fx.LogBytes(),
              HasSubstr("Stopp-Anforderung beim Warten auf das Terminal --> Abbruch"));
  EXPECT_EQ(Writes(), (std::vector<std::string>{"first 1", "first 0"}));
  EXPECT_THAT(SimulatorLog(), Not(HasSubstr(terminals[0] + " [2]")));
}

}  // namespace
}  // namespace kestrov::e2e
