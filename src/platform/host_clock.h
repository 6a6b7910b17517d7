// Setting the host's clock: the one place where the program changes the machine it runs on.
#pragma once

namespace kestrov::platform {

// A local date and time as the platform's clock call takes it.
struct LocalDateTime {
  int year = 0;       // e.g. 2024
  int month = 0;      // 1 to 12
  int dayOfWeek = 0;  // 0 = Sunday; ignored by the platforms
  int day = 0;        // 1 to 31
  int hour = 0;
  int minute = 0;
  int second = 0;
};

class HostClock {
 public:
  virtual ~HostClock() = default;
  // Sets the host's local date and time (milliseconds 0). Returns true when the system accepted
  // it; false when it did not (typically because the process lacks the privilege, which the
  // program never acquires itself).
  virtual bool SetLocalTime(const LocalDateTime& time) = 0;
};

// The real clock of this machine.
HostClock& SystemHostClock();

}  // namespace kestrov::platform
