/*
 * Tests ReadTerminalTime against a scripted terminal on a local socket that greets, accepts a
 * login and answers GETTIME with a chosen reply. The fixture's Run captures three things: standard
 * output, the bytes the terminal received, and the communication log split into lines. A
 * RecordingClock stands in for the host clock, so tests can check whether it was set and with what
 * time. With typ 21 the tests expect the time on the console and no clock change. With typ 22 they
 * expect the host clock set when the difference lies within the profile's minutes.
 */
#include <build_settings.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "link/vx_socket.h"
#include "ops/operations.h"
#include "platform/host_clock.h"
#include "scripted_terminal.h"
#include "test_support.h"

namespace kestrov {
namespace {

using test::Script;
using test::ScriptedTerminal;

// Stands in for the machine's clock: records what it was asked to set.
class RecordingClock : public platform::HostClock {
 public:
  explicit RecordingClock(bool accept) : accept_(accept) {}
  // Records every requested time, even when refusing, and answers with the fixed accept_, so a
  // test can check both the time asked for and the refusal path.
  bool SetLocalTime(const platform::LocalDateTime& time) override {
    calls.push_back(time);
    return accept_;
  }
  std::vector<platform::LocalDateTime> calls;

 private:
  bool accept_;
};

// Breaks t into local calendar fields with each platform's reentrant call, the same fields the
// tests compare the clock values against.
std::tm LocalTime(std::time_t t) {
  std::tm tm{};
#ifdef _WIN32
  localtime_s(&tm, &t);
#else
  localtime_r(&t, &tm);
#endif
  return tm;
}

std::string TerminalClock(std::time_t t) {
  std::tm tm = LocalTime(t);
  char text[16];
  // Formats the 14 digits ddmmyyyyhhmmss the terminal replies with; 14 digits and the terminating
  // zero fit the 16-byte buffer.
  std::strftime(text, sizeof text, "%d%m%Y%H%M%S", &tm);
  return text;
}

struct Outcome {
  int result = -1;
  std::string console;
  std::vector<std::string> log;
  std::string received;
};

class ReadTime : public testing::Test {
 protected:
  void SetUp() override { test::SetEnv("TZ", "UTC"); }

  // Runs the operation against a terminal that answers GETTIME with `reply` (CR LF added).
  Outcome Run(int16_t typ, const std::string& profile, const std::string& reply) {
    // The terminal greets first and then answers the three commands in order: USER, PASS and
    // GETTIME.
    ScriptedTerminal terminal(Script()
                                  .Send("200 bereit\r\n")
                                  .Answer("331 weiter\r\n")
                                  .Answer("230 angemeldet\r\n")
                                  .Answer(reply + "\r\n"));
    RunContext ctx;
    ctx.typ = typ;
    ctx.profile = profile;
    ctx.terminalName = "127.0.0.1";
    ctx.log = CommLog(dir.path() + "/log.txt", "");
    ctx.hostClock = &clock;
    int error = 0;
    ctx.terminalSocket = OwnSocket(SocketCreate(&error));
    SocketSetAddress(ctx.terminalSocket.get(), terminal.address());
    SocketSetPort(ctx.terminalSocket.get(), terminal.port());
    SocketSetTimeout(ctx.terminalSocket.get(), 5);
    EXPECT_EQ(SocketConnect(ctx.terminalSocket.get()), 0);
    Outcome out;
    testing::internal::CaptureStdout();
    out.result = ReadTerminalTime(ctx);
    out.console = testing::internal::GetCapturedStdout();
    // Closing the socket ends the conversation before the bytes the terminal received are
    // collected.
    ctx.terminalSocket.reset();
    out.received = terminal.Received();
    std::string log = test::ReadFile(ctx.log.path());
    // Splits the log on CR LF, one entry per logged line.
    for (size_t pos = 0; pos < log.size();) {
      size_t end = log.find("\r\n", pos);
      out.log.push_back(log.substr(pos, end - pos));
      pos = end + 2;
    }
    return out;
  }

  bool Logged(const Outcome& out, const std::string& line) {
    for (const std::string& l : out.log) {
      // rfind from position 0 can match only at the start, so a line counts when it begins with
      // the given text.
      if (l.rfind(line, 0) == 0) return true;
    }
    return false;
  }

  test::TempDir dir;
  // ctx.hostClock points at this member, so assigning another RecordingClock to it changes the
  // clock a later Run uses, and calls accumulate over every Run of one test.
  RecordingClock clock{true};
};

TEST_F(ReadTime, LogsInWithTheTimeCredential) {
  Outcome out = Run(21, "x", "200 TIME ST=- 24122025173005");
  std::string prefix = settings::kTimeCredentialPrefix;
  // Each login line is 5 characters of command, a 21-character credential and CR LF, 28 in all;
  // twice that plus GETTIME with CR LF (9) gives 65.
  ASSERT_EQ(out.received.size(), 2 * (5 + 21 + 2) + 9u);
  std::string user = out.received.substr(0, 28);
  EXPECT_EQ(user.substr(0, 5 + prefix.size()), "USER " + prefix);
  // The password line repeats the credential sent after USER.
  EXPECT_EQ(out.received.substr(28, 28), "PASS " + user.substr(5));
  EXPECT_EQ(out.received.substr(56), "GETTIME\r\n");
  // The credential prefix must appear in no log line.
  for (const std::string& line : out.log) EXPECT_EQ(line.find(prefix), std::string::npos);
  EXPECT_EQ(out.console, "DatumUhrzeit=24122025173005, Datumsformat=1, Funkuhrstatus=-\n");
  EXPECT_EQ(out.result, 0);
  EXPECT_TRUE(clock.calls.empty());
}

TEST_F(ReadTime, ShortReplyShowsAnEmptyTime) {
  // A reply without a time field gives 14 blanks for the time and a NUL character for the status
  // field.
  Outcome out = Run(21, "x", "200 TIME");
  EXPECT_EQ(
      out.console,
      std::string("DatumUhrzeit=              , Datumsformat=1, Funkuhrstatus=") + '\0' + "\n");
  EXPECT_EQ(out.result, 0);
}

TEST_F(ReadTime, SynchronisesTheHostWithinTheDifference) {
  std::time_t now = std::time(nullptr);
  // The terminal runs 600 s ahead, well inside the profile's 90 minutes (5400 s).
  Outcome out = Run(22, "90", "200 TIME ST=- " + TerminalClock(now + 600));
  EXPECT_EQ(out.result, 0);
  EXPECT_EQ(out.console, "");
  EXPECT_TRUE(Logged(out, "-->Host synchronisieren, max. Zeitdifferenz = 90 Min."));
  EXPECT_TRUE(Logged(out, "   Synchronisation Host ok"));
  ASSERT_EQ(clock.calls.size(), 1u);
  std::tm expected = LocalTime(now + 600);
  const platform::LocalDateTime& set = clock.calls[0];
  EXPECT_EQ(set.year, expected.tm_year + 1900);
  EXPECT_EQ(set.month, expected.tm_mon + 1);
  EXPECT_EQ(set.day, expected.tm_mday);
  EXPECT_EQ(set.hour, expected.tm_hour);
  EXPECT_EQ(set.minute, expected.tm_min);
  EXPECT_EQ(set.second, expected.tm_sec);
  std::tm today = LocalTime(now);
  // The weekday expected is that of the current moment, not of the terminal's time.
  EXPECT_EQ(set.dayOfWeek, today.tm_wday);
}

TEST_F(ReadTime, HostClockRefused) {
  RecordingClock refusing(false);
  std::time_t now = std::time(nullptr);
  // Copies the refusing clock into the fixture's clock, which is the one ctx.hostClock points at.
  clock = refusing;
  Outcome out = Run(22, "5", "200 TIME ST=- " + TerminalClock(now));
  // A refused set yields 98, and the clock was still asked once.
  EXPECT_EQ(out.result, 98);
  EXPECT_TRUE(Logged(out, "   Synchronisation Host fehlgeschlagen!!!"));
  EXPECT_EQ(clock.calls.size(), 1u);
}

TEST_F(ReadTime, DifferenceLimitInFractionalMinutes) {
  // 1.5 minutes allow 90 seconds. The terminal runs ahead, so a second passing during the run
  // only shrinks the difference.
  std::time_t now = std::time(nullptr);
  Outcome inside = Run(22, "1.5", "200 TIME ST=- " + TerminalClock(now + 90));
  EXPECT_EQ(inside.result, 0);
  EXPECT_EQ(clock.calls.size(), 1u);

  // A fresh time plus 93 s stays above 90 s unless three seconds pass during the run; the call
  // count stays at 1 from the first Run.
  Outcome outside = Run(22, "1.5", "200 TIME ST=- " + TerminalClock(std::time(nullptr) + 93));
  EXPECT_EQ(outside.result, 0);
  EXPECT_EQ(clock.calls.size(), 1u);
  EXPECT_TRUE(Logged(outside, "   Zeitdifferenz zu gro\xDF (1.5"));
}

TEST_F(ReadTime, MonthBeyondTheYearIsCarriedOver) {
  // A limit of 99999999 minutes lets any difference pass, so only the date handling decides.
  Outcome out = Run(22, "99999999", "200 TIME ST=- 01132025120000");
  EXPECT_EQ(out.result, 0);
  ASSERT_EQ(clock.calls.size(), 1u);
  // Month 13 of 2025 is carried into January 2026.
  EXPECT_EQ(clock.calls[0].year, 2026);
  EXPECT_EQ(clock.calls[0].month, 1);
  EXPECT_EQ(clock.calls[0].day, 1);
}

TEST_F(ReadTime, DeclinedOrMalformed) {
  // A status other than "-", or none at all, leaves the clock alone with result 0. A zero day or
  // month, the year 1899, hour 24, minute 60 or second 60 are refused with 98, while month 13
  // carries over as tested above.
  struct Case {
    const char* reply;
    int result;
    const char* logLine;
  } cases[] = {
      {"200 TIME ST=x 24122025173005", 0, "   Funkuhr nicht synchronisiert !!"},
      {"200 TIME", 0, "   Funkuhr nicht synchronisiert !!"},
      {"200 TIME ST=- 00122025173005", 98, "   Formatfehler in Uhrzeit vom Terminal"},
      {"200 TIME ST=- 24002025173005", 98, "   Formatfehler in Uhrzeit vom Terminal"},
      {"200 TIME ST=- 24121899173005", 98, "   Formatfehler in Uhrzeit vom Terminal"},
      {"200 TIME ST=- 24122025243005", 98, "   Formatfehler in Uhrzeit vom Terminal"},
      {"200 TIME ST=- 24122025176005", 98, "   Formatfehler in Uhrzeit vom Terminal"},
      {"200 TIME ST=- 24122025173060", 98, "   Formatfehler in Uhrzeit vom Terminal"},
  };
  for (const Case& c : cases) {
    Outcome out = Run(22, "99999999", c.reply);
    EXPECT_EQ(out.result, c.result) << c.reply;
    EXPECT_TRUE(Logged(out, c.logLine)) << c.reply;
  }
  // No case sets the clock.
  EXPECT_TRUE(clock.calls.empty());
}

}  // namespace
}  // namespace kestrov
