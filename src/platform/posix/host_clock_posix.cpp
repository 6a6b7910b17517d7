/*
 * Sets the POSIX host's wall clock from a local calendar time; SystemHostClock hands out one
 * shared static instance.
 */
#include <ctime>

#include "platform/host_clock.h"

namespace kestrov::platform {
namespace {

class PosixHostClock : public HostClock {
 public:
  bool SetLocalTime(const LocalDateTime& time) override {
    std::tm tm{};
    // std::tm counts years from 1900 and months from zero, so year 1900 becomes 0 and month 1
    // becomes 0.
    tm.tm_year = time.year - 1900;
    tm.tm_mon = time.month - 1;
    tm.tm_mday = time.day;
    tm.tm_hour = time.hour;
    tm.tm_min = time.minute;
    tm.tm_sec = time.second;
    // A value of -1 lets mktime decide from the local zone whether daylight saving applies.
    tm.tm_isdst = -1;
    std::time_t seconds = std::mktime(&tm);
    if (seconds == static_cast<std::time_t>(-1)) return false;
    timespec ts{};
    ts.tv_sec = seconds;
    // Needs CAP_SYS_TIME; without it the kernel refuses with EPERM.
    return clock_settime(CLOCK_REALTIME, &ts) == 0;
  }
};

}  // namespace

HostClock& SystemHostClock() {
  static PosixHostClock clock;
  return clock;
}

}  // namespace kestrov::platform
