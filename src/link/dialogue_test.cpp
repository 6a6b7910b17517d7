/*
 * Table-driven tests for RunDialogue. Each DialogueCase pairs a command list and a scripted
 * terminal with everything expected afterwards: the result, the bytes received, the communication
 * log, the console output and the context fields. Transcript builds a fresh RunContext for a row,
 * connects it to a ScriptedTerminal and captures stdout around one RunDialogue call before
 * comparing each expectation. Two standalone tests cover the cost of an activity answer that stops
 * after one piece, and the masked or unmasked form that sent entries keep in the command list.
 */
#include "link/dialogue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "db/sql_hlp.h"
#include "base/command_list.h"
#include "link/link_test_support.h"
#include "link/vx_socket.h"
#include "scripted_terminal.h"

// The case table names only the fields a row cares about; the others keep their defaults.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#endif

namespace kestrov {
namespace {

using test::Millis;
using test::Script;
using test::ScriptedTerminal;

// Every row that does not skip the greeting starts with this reply; the log records it without its
// CR LF.
const std::string kGreeting = "200 Terminal bereit\r\n";
// Lets the client finish its connect before the terminal does something drastic: a reset that
// arrives during the connect would fail the connect instead of the step under test.
constexpr Millis kSettle(100);
// The same three entries that AppendSupervisorLogin appends, so the login rows exercise the list
// the program builds.
const std::vector<std::string> kLogin = {"200", "331USER Supervisor", "230PASS h2k9w4p7x3mzqa"};

// Takes the entries by value, appends one and returns the copy, so kLogin itself stays unchanged.
std::vector<std::string> Plus(std::vector<std::string> entries, const std::string& more) {
  entries.push_back(more);
  return entries;
}

// One conversation: what the list says, what the terminal does, and everything that must come
// out of it. Replies are only ever checked through these rows.
struct DialogueCase {
  const char* name;
  // Appended in order to the command list. The first three characters of each are the reply code
  // awaited, and the rest is the line sent after the previous reply matched.
  std::vector<std::string> entries;
  // The terminal's side of the conversation, played by ScriptedTerminal against the connected
  // socket.
  Script terminal;
  bool skipGreeting = false;
  bool verbose = false;
  bool terminalFirst = false;  // the terminal runs its whole script before the dialogue starts
  const char* notOnWindows = nullptr;  // why the case cannot be shown on the Windows test run
  // RunDialogue's return: 0 when every reply matched, otherwise a reply code or a socket error.
  int result = 0;
  std::string received;          // every byte the terminal got
  std::vector<std::string> log;  // the lines of the communication log
  // The reply as RunDialogue kept it, without its last two characters. After a reply without a
  // code, it is the first three characters of the no-answer text, " 99".
  std::string lastReply;
  // The entry index where RunDialogue stopped; after a mismatch it is one past the mismatching
  // entry.
  int commandIndex = 0;
  // All of stdout during RunDialogue. That covers verbose echoes and also the write-error print,
  // which quiet rows show as well.
  std::string console;
  // The test context has no database, so every row that reaches WriteFailureStatus expects
  // kSqlNotConnected; the others expect 0.
  int32_t resultCode = 0;
  // Text gathered for QRYACTIVE: from the first "Typ= marker up to, but not including, "200 END".
  std::string activityText;
  // The 16 characters from offset 12 of a GETTIME reply; empty when the reply is 12 bytes or
  // shorter, as in the short-time row.
  std::string terminalTimeText;
};

// The log is compared as one file, with each expected line ended by CR LF.
std::string LogFile(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// 2106 bytes, more than one 1999-byte receive can hold, so only a cut piece of it arrives.
const std::string kLongReply = "331 " + std::string(2100, 'x') + "\r\n";

// Among the less obvious rows: a reply opening with a zero byte reads as empty and mismatches
// through the no-answer text, giving 99. A 2106-byte reply arrives as one 1999-byte piece, and
// lastReply drops two more characters to 1997. Activity pieces are joined from the marker onward
// and cut at "200 END". Without an end mark, five further pieces are gathered; the sixth receive
// breaks off, so "p7 " is only echoed as the last piece.
const DialogueCase kCases[] = {
    {.name = "greeting only",
     .entries = {"200"},
     .terminal = Script().Send(kGreeting),
     .log = {"   Terminalantwort:200 Terminal bereit"},
     .lastReply = "200 Terminal bereit",
     .commandIndex = 1},
    {.name = "login accepted",
     .entries = kLogin,
     .terminal =
         Script().Send(kGreeting).Answer("331 Passwort eingeben\r\n").Answer("230 angemeldet\r\n"),
     .received = "USER Supervisor\r\nPASS h2k9w4p7x3mzqa\r\n",
     .log = {"   Terminalantwort:200 Terminal bereit", "   Terminalantwort:331 Passwort eingeben",
             "   Terminalantwort:230 angemeldet"},
     .lastReply = "230 angemeldet",
     .commandIndex = 3},
    {.name = "password refused with 530",
     .entries = Plus(kLogin, "120QRYACTIVE"),
     .terminal =
         Script().Send(kGreeting).Answer("331 Passwort eingeben\r\n").Answer("530 abgelehnt\r\n"),
     .result = 530,
     .received = "USER Supervisor\r\nPASS h2k9w4p7x3mzqa\r\n",
     .log = {"   Terminalantwort:200 Terminal bereit", "   Terminalantwort:331 Passwort eingeben",
             "   Terminalantwort:530 abgelehnt", "   unerwartete Antwort v. Terminal : 530"},
     .lastReply = "530",
     .commandIndex = 3,
     .resultCode = kSqlNotConnected},
    {.name = "reply starting with a zero byte is no answer",
     .entries = kLogin,
     .terminal = Script().Send(kGreeting).Answer(std::string(1, '\0') + "31 ok\r\n"),
     .verbose = true,
     .result = 99,
     .received = "USER Supervisor\r\n",
     .log = {"   Terminalantwort:200 Terminal bereit",
             "   Terminalantwort:", "   unerwartete Antwort v. Terminal : 99"},
     .lastReply = " 99",
     .commandIndex = 2,
     .console = "Terminalantwort: 200 Terminal bereit\r\n"
                "An Terminal gesendet: USER **********\n"
                "Terminalantwort: "
                "Schreiben in Tab Kvr1140Trm fehlgeschlagen, Error: -3114\n",
     .resultCode = kSqlNotConnected},
    {.name = "bytes after a zero byte do not count",
     .entries = {"200", "331USER Supervisor"},
     .terminal = Script().Send(kGreeting).Answer(std::string("331 ok\0junk\r\n", 13)),
     .received = "USER Supervisor\r\n",
     .log = {"   Terminalantwort:200 Terminal bereit", "   Terminalantwort:331 "},
     .lastReply = "331 ",
     .commandIndex = 2},
    {.name = "reply without a code counts as no answer, never as success",
     .entries = kLogin,
     .terminal = Script().Send(kGreeting).Answer("ERR\r\n"),
     .result = 99,
     .received = "USER Supervisor\r\n",
     .log = {"   Terminalantwort:200 Terminal bereit", "   Terminalantwort:ERR",
             "   unerwartete Antwort v. Terminal : 99"},
     .lastReply = " 99",
     .commandIndex = 2,
     .resultCode = kSqlNotConnected},
    {.name = "silent terminal: read time-out reports the connect's 10035",
     .entries = kLogin,
     .terminal = Script().Send(kGreeting).ReadLine(),
     .verbose = true,
     .result = 10035,
     .received = "USER Supervisor\r\n",
     .log = {"   Terminalantwort:200 Terminal bereit", "   Socket-Error Lesen : 10035"},
     .lastReply = "200 Terminal bereit",
     .commandIndex = 1,
     .console = "Terminalantwort: 200 Terminal bereit\r\n"
                "An Terminal gesendet: USER **********\n"
                "Read-Error: 10035\n"
                "Schreiben in Tab Kvr1140Trm fehlgeschlagen, Error: -3114\n",
     .resultCode = kSqlNotConnected},
    {.name = "send to a terminal that reset the connection",
     .entries = kLogin,
     .terminal = Script().Send(kGreeting).Pause(kSettle).Reset(),
     .terminalFirst = true,
     .result = 10054,
     .log = {"   Terminalantwort:200 Terminal bereit", "   Socket-Error Schreiben: 10054"},
     .lastReply = "200 Terminal bereit",
     .commandIndex = 1,
     .console = "Write Error: 10054\n",
     .resultCode = kSqlNotConnected},
    // A continued run's stand-in "200" must not match the announcement again and send whatever
    // transferPath names by then: the list moves past it, as after a mismatching reply.
    {.name = "no reply to a download announcement moves past it",
     .entries = {"200", "200DOWNLOADPRF BEGIN TYP=5 \"P.prf\" 3 /C:0", "250DOWNLOADPRF END "},
     .terminal = Script().Send(kGreeting).ReadLine().Close(),
     .result = 10035,
     .received = "DOWNLOADPRF BEGIN TYP=5 \"P.prf\" 3 /C:0\r\n",
     .log = {"   Terminalantwort:200 Terminal bereit", "   Socket-Error Lesen : 10035"},
     .lastReply = "200 Terminal bereit",
     .commandIndex = 2,
     .resultCode = kSqlNotConnected},
    {.name = "activity cut off by a hang-up after one piece",
     .entries = {"200", "120QRYACTIVE", "200GETTIME"},
     .terminal = Script().Send(kGreeting).ReadLine().Send("120 \"Typ=1 a\r\n").Close(),
     .result = 10035,
     .received = "QRYACTIVE\r\n",
     .log = {"   Terminalantwort:200 Terminal bereit", "   Terminalantwort:120 \"Typ=1 a",
             "   Socket-Error Lesen : 10035"},
     .lastReply = "120 \"Typ=1 a",
     .commandIndex = 1,
     .resultCode = kSqlNotConnected},
    {.name = "activity cut off by a reset after one piece",
     .entries = {"200", "120QRYACTIVE"},
     .terminal =
         Script().Send(kGreeting).ReadLine().Send("120 \"Typ=1 a\r\n").Pause(kSettle).Reset(),
     .notOnWindows = "under Wine a reset that arrives during the wait reads as a closed connection",
     .result = 10054,
     .received = "QRYACTIVE\r\n",
     .log = {"   Terminalantwort:200 Terminal bereit", "   Terminalantwort:120 \"Typ=1 a",
             "   Socket-Error Lesen : 10054"},
     .lastReply = "120 \"Typ=1 a",
     .commandIndex = 1,
     .resultCode = kSqlNotConnected},
    {.name = "activity in three pieces",
     .entries = {"200", "120QRYACTIVE"},
     .terminal = Script().Send(kGreeting).ReadLine().SendPieces(
         {"120 Aktiv: \"Typ=1;Modul=A", ";Status=2\r\n", "\"Typ=2;fertig\r\n200 END\r\n"},
         Millis(150)),
     .received = "QRYACTIVE\r\n",
     .log = {"   Terminalantwort:200 Terminal bereit",
             "   Terminalantwort:120 Aktiv: \"Typ=1;Modul"},
     .lastReply = "120 Aktiv: \"Typ=1;Modul",
     .commandIndex = 2,
     .activityText = "\"Typ=1;Modul=A;Status=2\r\n\"Typ=2;fertig\r\n"},
    {.name = "activity without end mark: five pieces, then the dialogue goes on",
     .entries = {"200", "120QRYACTIVE", "200GETTIME"},
     .terminal = Script()
                     .Send(kGreeting)
                     .ReadLine()
                     .SendPieces({"120 \"Typ=1 a\r\n", "p2 ", "p3 ", "p4 ", "p5 ", "p6 ", "p7 "},
                                 Millis(150))
                     .Answer("200 GETTIME 0302202409050701\r\n"),
     .verbose = true,
     .received = "QRYACTIVE\r\nGETTIME\r\n",
     .log = {"   Terminalantwort:200 Terminal bereit", "   Terminalantwort:120 \"Typ=1 a",
             "   Terminalantwort:200 GETTIME 0302202409050701"},
     .lastReply = "200 GETTIME 0302202409050701",
     .commandIndex = 3,
     .console = "Terminalantwort: 200 Terminal bereit\r\n"
                "An Terminal gesendet: QRYACTIVE\r\n"
                "Terminalantwort: 120 \"Typ=1 a\r\n"
                "TimeOut Terminal!!!\n"
                "p7 \n"
                "An Terminal gesendet: GETTIME\r\n"
                "Terminalantwort: 200 GETTIME 0302202409050701\r\n",
     .activityText = "\"Typ=1 a\r\np2 p3 p4 p5 p6 ",
     .terminalTimeText = "0302202409050701"},
    {.name = "reply longer than the buffer",
     .entries = {"200", "331USER Supervisor"},
     .terminal = Script().Send(kGreeting).Answer(kLongReply),
     .received = "USER Supervisor\r\n",
     .log = {"   Terminalantwort:200 Terminal bereit",
             "   Terminalantwort:" + kLongReply.substr(0, 190)},
     .lastReply = kLongReply.substr(0, 1997),  // one piece of 1999 bytes, less two
     .commandIndex = 2},
    {.name = "continued dialogue skips the greeting",
     .entries = {"200", "200GETTIME"},
     .terminal = Script().Answer("200 GETTIME 0302202409050701\r\n"),
     .skipGreeting = true,
     .received = "GETTIME\r\n",
     .log = {"   Terminalantwort:200 GETTIME 0302202409050701"},
     .lastReply = "200 GETTIME 0302202409050701",
     .commandIndex = 2,
     .terminalTimeText = "0302202409050701"},
    {.name = "skipped greeting against another code",
     .entries = {"331USER Supervisor"},
     .terminal = Script(),
     .skipGreeting = true,
     .result = 200,
     .log = {"   unerwartete Antwort v. Terminal : 200"},
     .lastReply = "200",
     .commandIndex = 1,
     .resultCode = kSqlNotConnected},
    {.name = "short time reply",
     .entries = {"200", "200GETTIME"},
     .terminal = Script().Send(kGreeting).Answer("200 ok\r\n"),
     .received = "GETTIME\r\n",
     .log = {"   Terminalantwort:200 Terminal bereit", "   Terminalantwort:200 ok"},
     .lastReply = "200 ok",
     .commandIndex = 2},
    {.name = "verbose echo masks the credentials",
     .entries = kLogin,
     .terminal =
         Script().Send(kGreeting).Answer("331 Passwort eingeben\r\n").Answer("230 angemeldet\r\n"),
     .verbose = true,
     .received = "USER Supervisor\r\nPASS h2k9w4p7x3mzqa\r\n",
     .log = {"   Terminalantwort:200 Terminal bereit", "   Terminalantwort:331 Passwort eingeben",
             "   Terminalantwort:230 angemeldet"},
     .lastReply = "230 angemeldet",
     .commandIndex = 3,
     .console = "Terminalantwort: 200 Terminal bereit\r\n"
                "An Terminal gesendet: USER **********\n"
                "Terminalantwort: 331 Passwort eingeben\r\n"
                "An Terminal gesendet: PASS **********\n"
                "Terminalantwort: 230 angemeldet\r\n"},
};

// gtest calls this to print a parameter, so a failing row is shown by its name rather than as the
// struct's bytes.
void PrintTo(const DialogueCase& c, std::ostream* os) { *os << c.name; }

class DialogueTest : public ::testing::TestWithParam<DialogueCase> {};

// Each row runs with its own temporary directory and context, so log files and command lists never
// carry over between rows.
TEST_P(DialogueTest, Transcript) {
  const DialogueCase& c = GetParam();
#ifdef _WIN32
  // A row naming a reason is skipped only on Windows, with that reason in the test output.
  if (c.notOnWindows != nullptr) GTEST_SKIP() << c.notOnWindows;
#endif
  test::TempDir dir;
  ScriptedTerminal terminal(c.terminal);
  RunContext ctx;
  ctx.log = CommLog(dir.File("ZoraRirmLog.txt"), dir.File("ZoraRirmLog.bak"));
  // The name that WriteFailureStatus passes for the terminal's row.
  ctx.terminalName = "TRM01";
  ctx.verbose = c.verbose;
  for (const std::string& entry : c.entries) CommandListAppend(ctx.commandList, entry);
  ctx.terminalSocket = test::ConnectTo(terminal, 2);
  ASSERT_TRUE(ctx.terminalSocket);
  // With terminalFirst, the dialogue starts only after the terminal's script has run out, for
  // example its reset, so the first send meets the connection in that state.
  if (c.terminalFirst) {
    ASSERT_TRUE(terminal.WaitForScripts());
  }

  // Capture covers only RunDialogue, so setup output never enters the console comparison.
  testing::internal::CaptureStdout();
  int result = RunDialogue(ctx, c.skipGreeting);
  std::string console = testing::internal::GetCapturedStdout();
  ctx.terminalSocket.reset();

  EXPECT_EQ(result, c.result);
  EXPECT_EQ(terminal.Received(), c.received);
  EXPECT_TRUE(terminal.Completed());
  // The whole log file is compared, so an extra or missing line fails the row just as a wrong one
  // does.
  EXPECT_EQ(test::ReadFile(ctx.log.path()), LogFile(c.log));
  EXPECT_EQ(ctx.lastReply, c.lastReply);
  EXPECT_EQ(ctx.commandIndex, c.commandIndex);
  EXPECT_EQ(console, c.console);
  EXPECT_EQ(ctx.resultCode, c.resultCode);
  EXPECT_EQ(ctx.activityText, c.activityText);
  EXPECT_EQ(ctx.terminalTimeText, c.terminalTimeText);
}

// Turns a row's name into a test name: each run of other characters becomes one underscore, and
// leading and trailing ones are dropped. "activity in three pieces" gives
// activity_in_three_pieces.
std::string CaseName(const testing::TestParamInfo<DialogueCase>& info) {
  std::string name;
  for (const char* p = info.param.name; *p != '\0'; ++p) {
    bool alnum = (*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z') || (*p >= '0' && *p <= '9');
    if (alnum)
      name += *p;
    else if (!name.empty() && name.back() != '_')
      name += '_';
  }
  while (!name.empty() && name.back() == '_') name.pop_back();
  return name;
}

INSTANTIATE_TEST_SUITE_P(Cases, DialogueTest, testing::ValuesIn(kCases), CaseName);

// A terminal that sends one piece of its activity answer and falls silent costs one time-out,
// not one per piece still missing, and is no success.
TEST(DialogueActivityTest, SilenceAfterOnePieceCostsOneTimeOut) {
  test::TempDir dir;
  // The script sends the first activity piece and nothing after it.
  ScriptedTerminal terminal(Script().Send(kGreeting).ReadLine().Send("120 \"Typ=1 a\r\n"));
  RunContext ctx;
  ctx.log = CommLog(dir.File("ZoraRirmLog.txt"), dir.File("ZoraRirmLog.bak"));
  for (const char* entry : {"200", "120QRYACTIVE"}) CommandListAppend(ctx.commandList, entry);
  ctx.terminalSocket = test::ConnectTo(terminal, 1);
  ASSERT_TRUE(ctx.terminalSocket);
  // Timed from before RunDialogue, so the bound covers the greeting, the send and the failed wait
  // for the second piece.
  auto start = std::chrono::steady_clock::now();
  // 10035 is the error the connect left on the socket, as the silent-terminal row also shows.
  EXPECT_EQ(RunDialogue(ctx, false), 10035);
  // GatherActivity returns on the first receive that gets nothing instead of trying again for the
  // remaining pieces, which keeps the run under 1.9 seconds.
  EXPECT_LT(test::SecondsSince(start), 1.9);
  // The first piece is not kept: activityText is assigned only after the loop, and the failed
  // receive returns before that.
  EXPECT_EQ(ctx.activityText, "");
  EXPECT_EQ(test::ReadFile(ctx.log.path()),
            LogFile({"   Terminalantwort:200 Terminal bereit", "   Terminalantwort:120 \"Typ=1 a",
                     "   Socket-Error Lesen : 10035"}));
  ctx.terminalSocket.reset();
}

// Entries are rewritten in place as they are sent: each gains its CR LF. In verbose mode, USER and
// PASS entries are then cut after the command word and its blank and filled with asterisks, which
// drops the line end as well.
TEST(DialogueEntriesTest, SentCommandsKeepTheirLineEndAndCredentialsAreMaskedOnlyInVerboseMode) {
  for (bool verbose : {false, true}) {
    // Each pass builds its own terminal and context, so the quiet pass leaves nothing behind for
    // the verbose one.
    SCOPED_TRACE(verbose ? "verbose" : "quiet");
    test::TempDir dir;
    ScriptedTerminal terminal(Script().Send(kGreeting).Answer("331 ok\r\n").Answer("230 ok\r\n"));
    RunContext ctx;
    ctx.verbose = verbose;
    for (const std::string& entry : kLogin) CommandListAppend(ctx.commandList, entry);
    ctx.terminalSocket = test::ConnectTo(terminal, 2);
    ASSERT_TRUE(ctx.terminalSocket);
    testing::internal::CaptureStdout();
    EXPECT_EQ(RunDialogue(ctx, false), 0);
    // The output is captured only to keep the verbose echo out of the test log; its text is
    // checked by the table's masking row.
    testing::internal::GetCapturedStdout();
    const std::vector<std::string> expected =
        verbose ? std::vector<std::string>{"200", "331USER **********", "230PASS **********"}
                : std::vector<std::string>{"200", "331USER Supervisor\r\n",
                                           "230PASS h2k9w4p7x3mzqa\r\n"};
    // The first entry is the awaited greeting and is never sent, so it gains no line end.
    EXPECT_EQ(ctx.commandList.items, expected);
  }
}

}  // namespace
}  // namespace kestrov
