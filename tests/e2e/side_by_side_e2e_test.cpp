// Runs side by side, as a fleet of terminals sees them: many runs at once on one SQLite file, and
// one terminal served by one run at a time. Against the simulator standing for many terminals.
#include <build_settings.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "installation.h"

namespace kestrov::e2e {
namespace {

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

  // One run of `typ` on `terminal`, as the caller starts it.
  test::ProgramResult RunOn(const std::string& terminal, const std::string& typ,
                            const std::string& source = "x",
                            const std::map<std::string, std::string>& env = {},
                            const std::function<void(int pid)>& whileRunning = {}) {
    return fx.Run({"tester", terminal, typ, "x", source, "*NONE"}, false, whileRunning, env);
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

}  // namespace
}  // namespace kestrov::e2e
