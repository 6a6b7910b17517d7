#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <atomic>

#include "platform/interrupt.h"

namespace kestrov::platform {
namespace {

std::atomic<int> requested{0};

// Manual-reset events: `wake` stays signalled once a request came, so every later wait sees
// it; `done` is set when the run has ended.
HANDLE WakeEvent() {
  static const HANDLE event = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
  return event;
}

HANDLE DoneEvent() {
  static const HANDLE event = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
  return event;
}

// Closing the console window ends the process as soon as the handler returns (and a few
// seconds later in any case): hold it until the run has written its ending.
constexpr DWORD kCloseGraceMs = 4500;

BOOL WINAPI OnConsoleControl(DWORD type) {
  switch (type) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      RequestInterrupt();
      return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      RequestInterrupt();
      if (DoneEvent() != nullptr) ::WaitForSingleObject(DoneEvent(), kCloseGraceMs);
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

int InstallInterruptHandlers() {
  static const int result = [] {
    if (WakeEvent() == nullptr || DoneEvent() == nullptr) return static_cast<int>(::GetLastError());
    if (!::SetConsoleCtrlHandler(OnConsoleControl, TRUE)) return static_cast<int>(::GetLastError());
    return 0;
  }();
  return result;
}

bool InterruptRequested() { return requested.load() != 0; }

void RequestInterrupt() {
  requested.store(1);
  if (WakeEvent() != nullptr) ::SetEvent(WakeEvent());
}

void ClearInterrupt() {
  requested.store(0);
  if (WakeEvent() != nullptr) ::ResetEvent(WakeEvent());
}

std::intptr_t InterruptWakeHandle() {
  HANDLE event = WakeEvent();
  return event == nullptr ? -1 : reinterpret_cast<std::intptr_t>(event);
}

void InterruptHandlingDone() {
  if (DoneEvent() != nullptr) ::SetEvent(DoneEvent());
}

}  // namespace kestrov::platform
