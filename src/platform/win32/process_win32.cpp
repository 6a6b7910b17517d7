#include <windows.h>

#include "platform/process.h"

namespace kestrov::platform {

ProcessResult RunCommandLine(const std::string& commandLine, int timeoutMs) {
  ProcessResult result;
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_SHOWDEFAULT;
  PROCESS_INFORMATION process{};
  // CreateProcessA may write into the command line, so it gets a copy of its own.
  std::string line = commandLine;
  if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &process)) {
    return result;
  }
  DWORD waited = WaitForSingleObject(process.hProcess, static_cast<DWORD>(timeoutMs));
  if (waited == WAIT_OBJECT_0) {
    DWORD code = 0;
    if (GetExitCodeProcess(process.hProcess, &code)) {
      result.outcome = ProcessOutcome::kExited;
      result.exitCode = static_cast<int>(code);
    } else {
      result.outcome = ProcessOutcome::kWaitFailed;
    }
  } else if (waited == WAIT_TIMEOUT) {
    TerminateProcess(process.hProcess, static_cast<UINT>(-99));
    result.outcome = ProcessOutcome::kTimedOut;
  } else {
    result.outcome = ProcessOutcome::kWaitFailed;
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return result;
}

}  // namespace kestrov::platform

namespace kestrov::platform {

const char* ArchiverProgram() { return "..\\zip.exe"; }

}  // namespace kestrov::platform
