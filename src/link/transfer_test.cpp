/*
 * Tests the progress arithmetic and the file transfer. Writes replays block sizes through
 * TransferProgress and collects the values a transfer would write. The TransferFile tests connect
 * a fresh run context to a ScriptedTerminal through ConnectTo, capture stdout and compare the
 * bytes received, the console text, the log and the checksum added to the END entry. They also
 * cover the failure results: 99 for a missing or irregular file, and the socket's error for a
 * reset or a stalled connection. The last test drives the whole download through RunDialogue.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "base/command_list.h"
#include "link/dialogue.h"
#include "link/link_test_support.h"
#include "link/transfer_progress.h"
#include "link/vx_socket.h"
#include "scripted_terminal.h"

namespace kestrov {
namespace {

using test::Millis;
using test::Script;
using test::ScriptedTerminal;

// The progress values one transfer writes, in order.
std::vector<int> Writes(int64_t size, const std::vector<size_t>& blocks) {
  TransferProgress progress(size);
  std::vector<int> writes;
  for (size_t i = 0; i < blocks.size(); ++i) {
    // As in TransferFile, only the last block is marked as the end of the file.
    ProgressUpdate update = progress.Sent(blocks[i], i + 1 == blocks.size());
    // A step is recorded before the completion, which is the order ProgressUpdate asks for.
    if (update.step) writes.push_back(update.stepPercent);
    if (update.complete) writes.push_back(100);
  }
  return writes;
}

TEST(TransferProgressTest, StepsOfFivePercentAndTheFinalHundred) {
  struct Case {
    const char* name;
    int64_t size;
    std::vector<size_t> blocks;
    std::vector<int> writes;
  };
  const std::vector<size_t> twentyBlocks(20, 512);
  std::vector<size_t> tenKiB = twentyBlocks;
  // 10240 is an exact multiple of 512, so the transfer closes it with an empty block.
  tenKiB.push_back(0);
  // For 1300 bytes the threshold is 1300 / 20 = 65. The sent totals are 512, 1024 and 1300, each
  // more than 65 past the last step, so they give 5, 10 and 15. Reaching 1300 equals the size and
  // adds 100.
  const Case cases[] = {
      {"1300 bytes", 1300, {512, 512, 276}, {5, 10, 15, 100}},
      // The empty block after an exact multiple of 512 writes the 100 again.
      {"exact multiple of the block", 1024, {512, 512, 0}, {5, 10, 100, 100}},
      {"empty file", 0, {0}, {100}},
      {"smaller than a block", 100, {100}, {5, 100}},
      // A twentieth is 512 bytes: a step needs more than that, so every second block.
      {"10 KiB", 10240, tenKiB, {5, 10, 15, 20, 25, 30, 35, 40, 45, 50, 100, 100}},
      // The file shrank after its size was taken: its end still reports 100.
      {"file ended early", 2000, {512, 88}, {5, 100}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Writes(c.size, c.blocks), c.writes);
  }
}

TEST(TransferProgressTest, NeverBeyondHundredWhenMoreIsSentThanExpected) {
  // The threshold is 40 / 20 = 2, so every block steps until the percentage is capped at 100. The
  // sent total never equals 40, so only the final 7-byte block's end-of-file flag reports the
  // completion.
  std::vector<size_t> blocks(40, 512);  // 20 KiB where 40 bytes were expected
  blocks.push_back(7);
  std::vector<int> writes = Writes(40, blocks);
  ASSERT_FALSE(writes.empty());
  EXPECT_EQ(*std::max_element(writes.begin(), writes.end()), 100);
  EXPECT_EQ(writes.back(), 100);
  EXPECT_TRUE(std::is_sorted(writes.begin(), writes.end()));
}

std::string FileContent(size_t length) {
  std::string bytes(length, '\0');
  // A repeating but uneven byte pattern, so a dropped or shifted byte changes both the content and
  // the checksum.
  for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<char>((i * 31 + 7) & 0xFF);
  return bytes;
}

// A run context whose log lives in `dir`, with a download list that awaits the begin reply.
void Prepare(RunContext& ctx, const test::TempDir& dir) {
  ctx.log = CommLog(dir.File("ZoraRirmLog.txt"), dir.File("ZoraRirmLog.bak"));
  ctx.terminalName = "TRM01";
  CommandListAppend(ctx.commandList, "200");
  CommandListAppend(ctx.commandList,
                    "200DOWNLOADPGM BEGIN \"app.bin\" 1300 /C:0123456789ABCDEF0123456789ABCDEF");
  CommandListAppend(ctx.commandList, "250DOWNLOADPGM END ");
  // Index 1 is the begin entry, so TransferFile appends the checksum to entry 2. Its trailing
  // space separates the checksum from the command.
  ctx.commandIndex = 1;
}

TEST(TransferFileTest, SendsTheFileAndAppendsItsChecksum) {
  struct Case {
    size_t size;
    // The progress is measured against the file's own size, so a wrong or zero belief here leaves
    // the console text unchanged.
    int64_t sourceSize;  // what the caller believes; the file's own size counts
    std::string console;
    std::string crc;
  };
  // For 1024 bytes, the second block both steps and completes, so "1024 " and "1024\n\n" appear.
  // The closing empty block meets sent == size again and repeats "1024\n\n". An empty file prints
  // its checksum 0 with %x as "0".
  const Case cases[] = {
      {1300, 1300, "Von 1300 Bytes uebertragen:\n512 1024 1300 1300\n\n", "9c51"},
      {1300, 0, "Von 1300 Bytes uebertragen:\n512 1024 1300 1300\n\n", "9c51"},
      {1024, 1024, "Von 1024 Bytes uebertragen:\n512 1024 1024\n\n1024\n\n", "6fb1"},
      {0, 0, "Von 0 Bytes uebertragen:\n0\n\n", "0"},
      {10240, 777,
       "Von 10240 Bytes uebertragen:\n1024 2048 3072 4096 5120 6144 7168 8192 9216 10240 10240\n\n"
       "10240\n\n",
       "5f78"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    test::TempDir dir;
    const std::string content = FileContent(c.size);
    test::WriteFile(dir.File("app.bin"), content);
    // The terminal reads exactly the file's length, so the final empty block of an exact multiple
    // adds nothing.
    ScriptedTerminal terminal(Script().ReadBytes(c.size));
    RunContext ctx;
    Prepare(ctx, dir);
    ctx.verbose = true;
    ctx.sourceSize = c.sourceSize;
    ctx.transferPath = dir.File("app.bin");
    ctx.terminalSocket = test::ConnectTo(terminal, 2);
    ASSERT_TRUE(ctx.terminalSocket);

    // Captured so that every verbose Print can be compared, including spacing and blank lines.
    testing::internal::CaptureStdout();
    int result = TransferFile(ctx);
    std::string console = testing::internal::GetCapturedStdout();

    EXPECT_EQ(result, 0);
    EXPECT_EQ(console, c.console);
    EXPECT_EQ(ctx.progressPercent, 100);
    EXPECT_EQ(ctx.commandList.items[2], "250DOWNLOADPGM END " + c.crc);
    // The checksum must go only into the entry after ctx.commandIndex, never into the begin entry
    // itself.
    EXPECT_EQ(ctx.commandList.items[1].back(), 'F');  // the begin entry is left alone
    EXPECT_TRUE(terminal.WaitForScripts());
    // Destroying the handle closes the connection before the received bytes are compared.
    ctx.terminalSocket.reset();
    EXPECT_TRUE(terminal.Received() == content) << terminal.ReceivedCount() << " bytes received";
    // A successful transfer writes nothing to the log; only its failure paths do.
    EXPECT_EQ(test::ReadFile(ctx.log.path()), "");
  }
}

TEST(TransferFileTest, MissingFile) {
  test::TempDir dir;
  ScriptedTerminal terminal{Script()};
  RunContext ctx;
  Prepare(ctx, dir);
  ctx.verbose = true;
  ctx.transferPath = dir.File("nicht-da.bin");
  ctx.terminalSocket = test::ConnectTo(terminal, 2);
  ASSERT_TRUE(ctx.terminalSocket);

  testing::internal::CaptureStdout();
  EXPECT_EQ(TransferFile(ctx), 99);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Quelldatei auf Server nicht gefunden\n");
  EXPECT_EQ(test::ReadFile(ctx.log.path()), "Quelldatei auf Server nicht gefunden\r\n");
  // The missing file returns before the checksum step, so the END entry keeps its bare form.
  EXPECT_EQ(ctx.commandList.items[2], "250DOWNLOADPGM END ");
  ctx.terminalSocket.reset();
  EXPECT_EQ(terminal.Received(), "");
}

TEST(TransferFileTest, SendFailureEndsTheTransferWithTheSocketError) {
  test::TempDir dir;
  test::WriteFile(dir.File("app.bin"), FileContent(1300));
  // The terminal waits 100 ms and then resets the connection. WaitForScripts lets the reset happen
  // before the transfer starts sending.
  ScriptedTerminal terminal(Script().Pause(Millis(100)).Reset());
  RunContext ctx;
  Prepare(ctx, dir);
  ctx.transferPath = dir.File("app.bin");
  ctx.terminalSocket = test::ConnectTo(terminal, 2);
  ASSERT_TRUE(ctx.terminalSocket);
  ASSERT_TRUE(terminal.WaitForScripts());

  testing::internal::CaptureStdout();
  EXPECT_EQ(TransferFile(ctx), 10054);
  // The write error is printed even though ctx.verbose is not set.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Write Error: 10054\n");  // also when quiet
  EXPECT_EQ(test::ReadFile(ctx.log.path()), "   SocketWrite error : 10054\r\n");
  EXPECT_EQ(ctx.commandList.items[2], "250DOWNLOADPGM END ");
}

// A terminal that stops reading: the wait for room runs out, and that is the transfer's result
// (10053), not the closed socket's 10022 that the next block would meet.
TEST(TransferFileTest, SendTimeOutEndsTheTransferWith10053) {
  test::TempDir dir;
  // 16 MiB is far more than the 64 KiB receive buffer can absorb. The sender runs out of room, and
  // the one-second wait for room ends the transfer.
  test::WriteFile(dir.File("app.bin"), FileContent(16 << 20));
  test::TerminalOptions stuck;
  // The connection is never accepted, so no side reads the bytes that have been sent.
  stuck.accept = false;  // the connection sits in the queue; nobody reads it
  stuck.receiveBufferBytes = 64 * 1024;
  ScriptedTerminal terminal(std::vector<Script>{}, stuck);
  RunContext ctx;
  Prepare(ctx, dir);
  ctx.transferPath = dir.File("app.bin");
  ctx.terminalSocket = test::ConnectTo(terminal, 1);
  ASSERT_TRUE(ctx.terminalSocket);

  testing::internal::CaptureStdout();
  EXPECT_EQ(TransferFile(ctx), 10053);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Write Error: 10053\n");
  EXPECT_EQ(test::ReadFile(ctx.log.path()), "   SocketWrite error : 10053\r\n");
  EXPECT_EQ(ctx.commandList.items[2], "250DOWNLOADPGM END ");
}

// Only a regular file is sent: a FIFO would block the open, a directory has nothing to send.
TEST(TransferFileTest, NoRegularFileIsAMissingFile) {
  test::TempDir dir;
  std::filesystem::create_directory(dir.File("folder"));
  std::vector<const char*> names = {"folder"};
#ifndef _WIN32
  // Only POSIX systems get a FIFO. Opening one would block if the regular-file check were skipped.
  ASSERT_EQ(::mkfifo(dir.File("fifo").c_str(), 0600), 0);
  names.push_back("fifo");
#endif
  for (const char* name : names) {
    SCOPED_TRACE(name);
    ScriptedTerminal terminal(Script{});
    RunContext ctx;
    Prepare(ctx, dir);
    ctx.transferPath = dir.File(name);
    ctx.terminalSocket = test::ConnectTo(terminal, 1);
    ASSERT_TRUE(ctx.terminalSocket);
    EXPECT_EQ(TransferFile(ctx), 99);
    ctx.terminalSocket.reset();
    // Nothing may reach the terminal when the source is rejected.
    EXPECT_EQ(terminal.Received(), "");
  }
}

// The whole download as the terminal sees it: begin command, raw bytes, end command with the
// checksum. The file is named the installation's way, with backslashes.
TEST(TransferFileTest, DownloadInsideTheDialogue) {
  struct Case {
    const char* name;
    bool fileThere;
    int result;
    std::string received;
    std::vector<std::string> log;
    std::string console;
  };
  const std::string content = FileContent(1300);
  // The begin command as the terminal receives it, with its CRLF line end.
  const std::string begin =
      "DOWNLOADPGM BEGIN \"app.bin\" 1300 /C:0123456789ABCDEF0123456789ABCDEF\r\n";
  const std::string opening =
      "Terminalantwort: 200 Terminal bereit\r\nAn Terminal gesendet: " + begin +
      "Terminalantwort: 200 bereit\r\n";
  const Case cases[] = {
      {"file sent",
       true,
       0,
       begin + content + "DOWNLOADPGM END 9c51\r\n",
       {"   Terminalantwort:200 Terminal bereit", "   Terminalantwort:200 bereit",
        "   Terminalantwort:250 Download ok", "   Antwort v. Terminal : 250 Download ok"},
       opening + "Von 1300 Bytes uebertragen:\n512 1024 1300 1300\n\n"
                 "An Terminal gesendet: DOWNLOADPGM END 9c51\r\n"
                 "Terminalantwort: 250 Download ok\r\n"},
      {"file missing",
       false,
       99,
       begin,
       {"   Terminalantwort:200 Terminal bereit", "   Terminalantwort:200 bereit",
        "Quelldatei auf Server nicht gefunden", "   Fehler beim Download : 99"},
       opening + "Quelldatei auf Server nicht gefunden\nFehler beim Download: 99\n"
                 "Schreiben in Tab Kvr1140Trm fehlgeschlagen, Error: -3114\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    if (c.fileThere) test::WriteFile(dir.File("app.bin"), content);
    Script script = Script().Send("200 Terminal bereit\r\n").Answer("200 bereit\r\n");
    // Only when the file exists does the terminal read the content and answer the END command.
    if (c.fileThere) script.ReadBytes(content.size()).Answer("250 Download ok\r\n");
    ScriptedTerminal terminal(script);
    RunContext ctx;
    Prepare(ctx, dir);
    // Here the dialogue runs from the first entry of the list rather than from the begin entry.
    ctx.commandIndex = 0;
    ctx.transferPath = dir.File("app.bin");
    // The transfer has to turn this backslash path into a native one before it can open the file.
    std::replace(ctx.transferPath.begin(), ctx.transferPath.end(), '/', '\\');
    ctx.verbose = true;
    ctx.terminalSocket = test::ConnectTo(terminal, 2);
    ASSERT_TRUE(ctx.terminalSocket);

    testing::internal::CaptureStdout();
    int result = RunDialogue(ctx, false);
    std::string console = testing::internal::GetCapturedStdout();
    ctx.terminalSocket.reset();
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(console, c.console);
    EXPECT_EQ(terminal.Received(), c.received);
    // The terminal must have played its whole script, so the dialogue sent nothing it didn't
    // expect.
    EXPECT_TRUE(terminal.Completed());
    std::string log;
    // Log lines end in CRLF, as the log writes them.
    for (const std::string& line : c.log) log += line + "\r\n";
    EXPECT_EQ(test::ReadFile(ctx.log.path()), log);
  }
}

}  // namespace
}  // namespace kestrov
