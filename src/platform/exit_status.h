// The exit status the operating system passes on for a run's result code.
#pragma once

namespace kestrov::platform {

// Windows passes the whole 32-bit code. POSIX keeps only its low 8 bits, so a failure such as
// 512 or -256 would read as 0, success: such a code ends with 255 instead.
inline int ExitStatusFor(int resultCode) {
#if defined(_WIN32)
  return resultCode;
#else
  if (resultCode != 0 && (resultCode & 0xFF) == 0) return 255;
  return resultCode;
#endif
}

}  // namespace kestrov::platform
