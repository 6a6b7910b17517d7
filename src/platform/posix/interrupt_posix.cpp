#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "platform/interrupt.h"

namespace kestrov::platform {
namespace {

std::atomic<int> requested{0};
// The self-pipe: [0] is polled by the socket waits, [1] is written by the handler. Set once
// and never closed, so a handler never sees a descriptor that is being replaced.
std::atomic<int> wakeRead{-1};
std::atomic<int> wakeWrite{-1};

static_assert(std::atomic<int>::is_always_lock_free, "the handler needs lock-free atomics");

bool MakePipe() {
  int ends[2];
  if (::pipe(ends) != 0) return false;
  for (int end : ends) {
    ::fcntl(end, F_SETFD, FD_CLOEXEC);  // the archiver has no business with it
    ::fcntl(end, F_SETFL, ::fcntl(end, F_GETFL, 0) | O_NONBLOCK);
  }
  wakeWrite.store(ends[1]);
  wakeRead.store(ends[0]);
  return true;
}

bool EnsurePipe() {
  static const bool made = MakePipe();
  return made;
}

extern "C" void OnTerminationSignal(int) {
  const int saved = errno;
  RequestInterrupt();
  errno = saved;
}

}  // namespace

int InstallInterruptHandlers() {
  static const int result = [] {
    if (!EnsurePipe()) return errno;
    struct sigaction action {};
    action.sa_handler = OnTerminationSignal;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a blocking call that the signal hits comes back with EINTR instead of
    // going on waiting.
    action.sa_flags = 0;
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
      // A hang-up or interrupt that the caller chose to ignore (nohup, a background job) stays
      // ignored; only termination is always a request.
      struct sigaction inherited {};
      if (signal != SIGTERM && ::sigaction(signal, nullptr, &inherited) == 0 &&
          inherited.sa_handler == SIG_IGN) {
        continue;
      }
      if (::sigaction(signal, &action, nullptr) != 0) return errno;
    }
    return 0;
  }();
  return result;
}

bool InterruptRequested() { return requested.load() != 0; }

void RequestInterrupt() {
  requested.store(1);
  const int end = wakeWrite.load();
  if (end >= 0) {
    const char byte = 1;
    // A full pipe is already readable; nothing is lost when this write does not go through.
    [[maybe_unused]] ssize_t written = ::write(end, &byte, 1);
  }
}

void ClearInterrupt() {
  requested.store(0);
  const int end = wakeRead.load();
  if (end < 0) return;
  char drain[64];
  while (::read(end, drain, sizeof drain) > 0) {
  }
}

std::intptr_t InterruptWakeHandle() {
  EnsurePipe();
  return wakeRead.load();
}

void InterruptHandlingDone() {}

}  // namespace kestrov::platform
