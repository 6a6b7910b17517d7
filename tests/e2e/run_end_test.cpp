// How runs end when things go wrong around them: termination signals, a killed process, failure
// codes that an 8-bit exit status would hide, parallel runs on the embedded database, and source
// paths that are no regular files. Whole runs against the terminal simulator over loopback.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "installation.h"

namespace kestrov::e2e {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

double SecondsBetween(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

constexpr char kEndLine[] = "****** Programm Kestrov.exe beendet ******";

// Sends `signal` once the simulator has received `marker` (and the program is waiting for the
// reply that never comes); notes when.
std::function<void(int)> SignalOnceReceived(const InstallationFixture& fx, std::string marker,
                                            int signal, Clock::time_point* sent) {
  return [&fx, marker, signal, sent](int pid) {
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(10);
    while (fx.capture().find(marker) == std::string::npos && Clock::now() < deadline) {
      std::this_thread::sleep_for(milliseconds(10));
    }
    std::this_thread::sleep_for(milliseconds(200));  // well inside the wait
    *sent = Clock::now();
    ::kill(pid, signal);
  };
}

struct SignalCase {
  const char* name;
  int signal;
  bool download;  // waiting for the download's END reply; otherwise for the activity answer
};

void PrintTo(const SignalCase& c, std::ostream* os) { *os << c.name; }

class SignalledRun : public ::testing::TestWithParam<SignalCase> {
 protected:
  InstallationFixture fx;
};

TEST_P(SignalledRun, EndsCleanWithTheInterruptionInTheRow) {
  const SignalCase& c = GetParam();
  // Under Wine SIGINT reaches a Windows program as the console's Ctrl-C event; the other signals
  // end Wine itself, as they would end any process on Windows that has no such event.
  if (WindowsProgram() && c.signal != SIGINT)
    GTEST_SKIP() << "a Windows program sees only SIGINT, as Ctrl-C";
  const std::string source = fx.dir() + "/App.bin";
  test::WriteFile(source, std::string(5000, 'z'));
  ASSERT_TRUE(fx.StartSimulator({"--silent-on", c.download ? "DOWNLOADPGM END" : "QRYACTIVE"}));
  Clock::time_point sent{};
  test::ProgramResult run = fx.Run(
      {"tester", fx.terminal(), c.download ? "1" : "30", "x", c.download ? source : "x", "*NONE"},
      false,
      SignalOnceReceived(fx, c.download ? "DOWNLOADPGM END " : "QRYACTIVE\r\n", c.signal, &sent));
  const Clock::time_point ended = Clock::now();

  EXPECT_EQ(run.signal, 0) << "the signal must not kill the run";
  EXPECT_LT(SecondsBetween(sent, ended), 3.0);
  RecordProperty("MillisecondsFromSignalToEnd",
                 std::to_string(static_cast<int>(SecondsBetween(sent, ended) * 1000)));
  EXPECT_EQ(run.resultCode, 10004);
  EXPECT_EQ(run.exitStatus, 10004 & 0xFF);
  std::vector<std::string> log = fx.RunLog();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back(), kEndLine);
  EXPECT_NE(std::find(log.begin(), log.end(), "   Socket-Error Lesen : 10004"), log.end());

  const std::string progress = c.download ? "100" : "0";
  auto row = fx.TerminalRow();
  EXPECT_EQ(Value(row[4]), "10004");
  EXPECT_EQ(Value(row[5]), progress);
  EXPECT_EQ(Value(row[6]), "0");
  std::vector<RowWrite> history = fx.RowHistory();
  ASSERT_GE(history.size(), 3u);
  EXPECT_EQ(history[history.size() - 2], (RowWrite{"10004", progress, "1"}));
  EXPECT_EQ(history.back(), (RowWrite{"10004", progress, "0"}));
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalledRun,
                         ::testing::Values(SignalCase{"TermDuringActivity", SIGTERM, false},
                                           SignalCase{"IntDuringActivity", SIGINT, false},
                                           SignalCase{"HupDuringActivity", SIGHUP, false},
                                           SignalCase{"TermWaitingForEnd", SIGTERM, true},
                                           SignalCase{"IntWaitingForEnd", SIGINT, true}),
                         [](const ::testing::TestParamInfo<SignalCase>& info) {
                           return std::string(info.param.name);
                         });

class RunEnd : public ::testing::Test {
 protected:
  InstallationFixture fx;
};

// A run that dies without a chance to write leaves an empty result file, not the last run's.
TEST_F(RunEnd, KilledRunLeavesAnEmptyResultFile) {
  const std::string resultFile = fx.dir() + "/result";
  test::WriteFile(resultFile, "0\n");
  ASSERT_TRUE(fx.StartSimulator({"--silent-on", "QRYACTIVE"}));
  Clock::time_point sent{};
  test::ProgramResult run = fx.Run({"tester", fx.terminal(), "30", "x", "x", "*NONE"}, false,
                                   SignalOnceReceived(fx, "QRYACTIVE\r\n", SIGKILL, &sent),
                                   {{"KESTROV_RESULT_FILE", resultFile}});
  EXPECT_EQ(run.signal, SIGKILL);
  EXPECT_TRUE(test::FileExists(resultFile));
  EXPECT_EQ(test::ReadFile(resultFile), "");
}

// On POSIX only the low 8 bits of the result reach the caller: a failure whose low 8 bits are 0
// must not read as success.
TEST_F(RunEnd, FailureWithLowByteZeroExitsWith255) {
  if (WindowsProgram()) GTEST_SKIP() << "a Windows program exits with the whole code";
  struct Case {
    const char* reply;
    int result;
    int exitStatus;
  };
  const Case cases[] = {{"512", 512, 255}, {"768", 768, 255}, {"530", 530, 530 & 0xFF}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    ASSERT_TRUE(fx.StartSimulator({"--reply", std::string("PASS=") + c.reply}));
    test::ProgramResult run = fx.RunTyp("30");
    EXPECT_EQ(run.resultCode, c.result);
    EXPECT_EQ(run.exitStatus, c.exitStatus);
    fx.StopSimulator();
  }
}

// A directory, a FIFO or a device as the source is rejected like a missing file, at once:
// neither announced with a made-up size, nor opened in a way that blocks or never ends.
TEST_F(RunEnd, SourceThatIsNoRegularFileIsRejectedAtOnce) {
  const std::string folder = fx.dir() + "/folder";
  const std::string fifo = fx.dir() + "/fifo";
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_TRUE(fx.StartSimulator());
  for (const std::string& source : {folder, fifo, std::string("/dev/zero")}) {
    SCOPED_TRACE(source);
    const Clock::time_point start = Clock::now();
    test::ProgramResult run = fx.RunTyp("1", "x", source);
    EXPECT_LT(SecondsBetween(start, Clock::now()), 5.0);
    EXPECT_EQ(run.resultCode, 1);
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.out, "Quelldatei " + source + " nicht gefunden!!");
    EXPECT_EQ(fx.RunLog().back(), "Quelldatei nicht gefunden!! --> Abbruch");
  }
  EXPECT_EQ(fx.capture(), "");
  EXPECT_EQ(Value(fx.TerminalRow()[6]), "0");
}

// SQLite locks the whole database for an open write transaction. Ten runs against ten slow
// terminals must not queue behind each other's start marks, and every row is written whole.
TEST_F(RunEnd, TenSlowTerminalsOnOneSqliteDatabaseOverlap) {
  constexpr int kRuns = 10;
  constexpr char kDelayMs[] = "500";  // per reply; four replies per run
  std::vector<std::string> terminals = {fx.terminal()};
  ASSERT_TRUE(fx.StartSimulator({"--delay-ms", kDelayMs}));
  std::vector<std::unique_ptr<test::BackgroundProcess>> simulators;
  for (int i = 1; i < kRuns; ++i) {
    const std::string terminal = test::UniqueLoopbackAddress();
    terminals.push_back(terminal);
    fx.Exec("INSERT INTO KVR1140TRM (TrmNam, TrmDtd, TrmDac) VALUES ('" + terminal +
            "', '20000101000000', 0)");
    const std::string ready = fx.dir() + "/ready" + std::to_string(i);
    simulators.push_back(std::make_unique<test::BackgroundProcess>(
        test::BuiltProgram("kestrov-termsim"),
        std::vector<std::string>{"--listen", terminal, "--port", "5010", "--ready-file", ready,
                                 "--delay-ms", kDelayMs},
        fx.dir()));
    ASSERT_TRUE(test::WaitForFile(ready, 10000));
  }

  std::vector<test::ProgramResult> results(kRuns);
  std::vector<double> seconds(kRuns);
  std::vector<std::thread> threads;
  const Clock::time_point start = Clock::now();
  for (int i = 0; i < kRuns; ++i) {
    threads.emplace_back([&, i] {
      const Clock::time_point own = Clock::now();
      results[i] = fx.Run({"user" + std::to_string(i), terminals[i], "30", "x",
                           "file" + std::to_string(i), "*NONE"});
      seconds[i] = SecondsBetween(own, Clock::now());
    });
  }
  for (std::thread& t : threads) t.join();
  const double total = SecondsBetween(start, Clock::now());

  // One run takes about 2 seconds; queued, ten would take 20.
  EXPECT_LT(total, 9.0);
  kestrov::testing::OdbcConnection conn(fx.db());
  for (int i = 0; i < kRuns; ++i) {
    SCOPED_TRACE(terminals[i]);
    EXPECT_EQ(results[i].resultCode, 0);
    EXPECT_LT(seconds[i], 7.0);
    auto row = conn.QueryRow(
        "SELECT TrmDtd, TrmDbe, TrmDnm, TrmDtp, TrmDst, TrmDpg, TrmDac FROM KVR1140TRM WHERE "
        "TrmNam = '" +
        terminals[i] + "'");
    ASSERT_TRUE(row);
    EXPECT_NE(Value((*row)[0]), "20000101000000");
    EXPECT_EQ(Value((*row)[1]), "user" + std::to_string(i));
    EXPECT_EQ(Value((*row)[2]), "file" + std::to_string(i));
    EXPECT_EQ(Value((*row)[3]), "30");
    EXPECT_EQ(Value((*row)[4]), "NULL");
    EXPECT_EQ(Value((*row)[5]), "0");
    EXPECT_EQ(Value((*row)[6]), "0");
  }
  EXPECT_EQ(fx.LogBytes().find("Fehler Schreiben"), std::string::npos);
}

}  // namespace
}  // namespace kestrov::e2e
