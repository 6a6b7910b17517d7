// The command dialogue's reply handling, fed through a scripted socket: one end of a local
// stream pair is the terminal's connection, the other is written by a script thread.
//
// Input: byte 0 picks the command list (login and QRYACTIVE, GETTIME, UPDSYSDB, a program
// download, or a continued dialogue without greeting), byte 1 bit 0 the debug flag. The rest is
// the terminal's side, a sequence of steps:
//   0x00-0x7F  a piece: that many bytes follow (fewer at the end of the input)
//   0x80-0xBF  a long piece: a 3-byte size (at most 128 KiB) and a 1-byte pattern length; the
//              pattern follows and is repeated up to the size (replies of 100 KB and more)
//   0xC0-0xFF  a break: the next piece is sent only after the dialogue has read everything so far
// At the end of the input the terminal closes its direction.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>
#if defined(__linux__)
#include <linux/sockios.h>
#endif

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "base/command_list.h"
#include "base/run_context.h"
#include "fuzz_support.h"
#include "link/dialogue.h"
#include "link/vx_socket.h"

namespace {

struct Step {
  std::string bytes;
  bool drainFirst = false;
};

std::vector<Step> ParseSteps(const uint8_t* data, size_t size) {
  std::vector<Step> steps;
  bool drain = false;
  size_t i = 0;
  while (i < size) {
    const uint8_t op = data[i++];
    if (op >= 0xC0) {
      drain = true;
      continue;
    }
    Step step;
    step.drainFirst = drain;
    drain = false;
    if (op < 0x80) {
      size_t n = std::min<size_t>(op, size - i);
      step.bytes.assign(reinterpret_cast<const char*>(data + i), n);
      i += n;
    } else {
      if (size - i < 4) break;
      size_t total = (size_t{data[i]} << 16 | size_t{data[i + 1]} << 8 | data[i + 2]) % (128 << 10);
      size_t patternLength = data[i + 3];
      i += 4;
      patternLength = std::min(patternLength, size - i);
      std::string pattern(reinterpret_cast<const char*>(data + i), patternLength);
      i += patternLength;
      if (pattern.empty()) pattern = "0";
      while (step.bytes.size() < total) step.bytes += pattern;
      step.bytes.resize(total);
    }
    steps.push_back(std::move(step));
  }
  return steps;
}

// Bytes written to `fd` that its peer has not read yet.
int Unread(int fd) {
  int queued = 0;
#if defined(SIOCOUTQ)
  if (::ioctl(fd, SIOCOUTQ, &queued) != 0) return 0;
#endif
  return queued;
}

void PlayScript(int fd, const std::vector<Step>& steps) {
  for (const Step& step : steps) {
    if (step.drainFirst) {
      auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
      while (Unread(fd) > 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::microseconds(50));
      }
    }
    size_t sent = 0;
    while (sent < step.bytes.size()) {
      ssize_t n = ::send(fd, step.bytes.data() + sent, step.bytes.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return;  // the dialogue has ended and closed its end
      sent += static_cast<size_t>(n);
    }
  }
  ::shutdown(fd, SHUT_WR);
}

void BuildList(kestrov::RunContext& ctx, uint8_t kind, bool* skipGreeting) {
  auto add = [&](const char* entry) { kestrov::CommandListAppend(ctx.commandList, entry); };
  *skipGreeting = kind % 5 == 4;
  add("200");
  if (!*skipGreeting) {
    add("331USER Supervisor");
    add("230PASS h2k9w4p7x3mzqa");
  }
  switch (kind % 5) {
    case 0:
      add("120QRYACTIVE");
      break;
    case 1:
    case 4:
      add("200GETTIME");
      break;
    case 2:
      add("200UPDSYSDB 8b2 5 DATA:");
      break;
    case 3:
      add("200DOWNLOADPGM BEGIN \"App.bin\" 700 /C:0123456789ABCDEF0123456789ABCDEF");
      add("250DOWNLOADPGM END ");
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  kestrov::fuzz::SilenceStandardOutput();
  std::string program(700, 'p');
  kestrov::fuzz::WriteWholeFile(kestrov::fuzz::ScratchDir() + "/App.bin",
                                reinterpret_cast<const uint8_t*>(program.data()), program.size());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return 0;

  kestrov::RunContext ctx;
  ctx.verbose = (data[1] & 1) != 0;
  ctx.terminalName = "127.0.0.1";
  ctx.log = kestrov::CommLog(kestrov::fuzz::ScratchDir() + "/log.txt",
                             kestrov::fuzz::ScratchDir() + "/log.bak");
  ctx.transferPath = kestrov::fuzz::ScratchDir() + "/App.bin";
  std::remove(ctx.log.path().c_str());
  int error = 0;
  kestrov::VXSocket* handle = kestrov::SocketCreate(&error);
  if (handle == nullptr) {
    ::close(pair[0]);
    ::close(pair[1]);
    return 0;
  }
  ctx.terminalSocket = kestrov::OwnSocket(handle);
  handle->socket = pair[0];
  handle->timeoutSeconds = 2;  // a script never leaves the dialogue waiting: it closes
  // As SocketConnect leaves it after a connect that went through the in-progress state.
  handle->lastError = kestrov::kWsaEwouldblock;
  ::fcntl(pair[0], F_SETFL, ::fcntl(pair[0], F_GETFL) | O_NONBLOCK);
  bool skipGreeting = false;
  BuildList(ctx, data[0], &skipGreeting);
  const int entries = ctx.commandList.count();

  std::vector<Step> steps = ParseSteps(data + 2, size - 2);
  std::thread terminal(PlayScript, pair[1], std::cref(steps));
  int result = kestrov::RunDialogue(ctx, skipGreeting);
  ctx.terminalSocket.reset();  // the script's sends fail from here on
  terminal.join();
  ::close(pair[1]);

  KESTROV_FUZZ_REQUIRE(ctx.commandIndex >= 0 && ctx.commandIndex <= entries);
  KESTROV_FUZZ_REQUIRE(ctx.activityText.size() <= 999);
  KESTROV_FUZZ_REQUIRE(ctx.terminalTimeText.size() <= 16);
  KESTROV_FUZZ_REQUIRE(result != 0 || ctx.commandIndex == entries);
  // A mismatch leaves the reply's three-character code behind.
  KESTROV_FUZZ_REQUIRE(result == 0 || ctx.lastReply.size() <= 1997);
  // Every reply line in the log is cut: nothing the terminal sends can flood the log.
  std::string log = kestrov::fuzz::ReadWholeFile(ctx.log.path());
  KESTROV_FUZZ_REQUIRE(log.size() <= 64 * 1024);
  return 0;
}
