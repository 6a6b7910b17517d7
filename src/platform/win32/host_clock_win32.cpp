/*
 * Sets the Windows local clock from a LocalDateTime through one shared Win32HostClock, created on
 * first use of SystemHostClock.
 */
#include <windows.h>

#include "platform/host_clock.h"

namespace kestrov::platform {
namespace {

class Win32HostClock : public HostClock {
 public:
  bool SetLocalTime(const LocalDateTime& time) override {
    SYSTEMTIME st{};
    st.wYear = static_cast<WORD>(time.year);
    st.wMonth = static_cast<WORD>(time.month);
    st.wDayOfWeek = static_cast<WORD>(time.dayOfWeek);
    st.wDay = static_cast<WORD>(time.day);
    st.wHour = static_cast<WORD>(time.hour);
    st.wMinute = static_cast<WORD>(time.minute);
    st.wSecond = static_cast<WORD>(time.second);
    // Milliseconds are always zero, so the clock is set to the start of the given second.
    st.wMilliseconds = 0;
    return ::SetLocalTime(&st) != 0;
  }
};

}  // namespace

HostClock& SystemHostClock() {
  static Win32HostClock clock;
  return clock;
}

}  // namespace kestrov::platform
