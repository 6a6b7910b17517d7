#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <map>
#include <vector>

#include "platform/interrupt.h"
#include "platform/process.h"

namespace kestrov::platform {

namespace {

// The exit code a child ended by this program is left with: the archiver's time-out, -99.
constexpr UINT kEndedExitCode = static_cast<UINT>(-99);

// This process's environment with the child's own settings laid over it, as the block
// CreateProcessA takes: "NAME=value" entries, each ended by a zero, the block by another.
std::string EnvironmentBlock(const std::vector<std::string>& settings) {
  std::vector<std::string> entries;
  if (char* block = ::GetEnvironmentStringsA()) {
    for (const char* e = block; *e != '\0'; e += std::char_traits<char>::length(e) + 1)
      entries.emplace_back(e);
    ::FreeEnvironmentStringsA(block);
  }
  for (const std::string& setting : settings) {
    const size_t eq = setting.find('=');
    const std::string name = setting.substr(0, eq);
    std::erase_if(entries, [&](const std::string& entry) {
      // Windows' names are case-insensitive; entries such as "=C:=C:\" have an empty name.
      const size_t entryEq = entry.find('=', 1);
      return entryEq == name.size() &&
             ::CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, entry.data(),
                              static_cast<int>(entryEq), name.data(),
                              static_cast<int>(name.size())) == CSTR_EQUAL;
    });
    if (eq != std::string::npos) entries.push_back(setting);
  }
  std::string block;
  for (const std::string& entry : entries) {
    block += entry;
    block += '\0';
  }
  block += '\0';
  return block;
}

}  // namespace

struct ChildSet::State {
  struct Child {
    HANDLE process = nullptr;
    HANDLE job = nullptr;
    DWORD processId = 0;
    bool killed = false;
    ProcessOutcome why = ProcessOutcome::kExited;
  };
  std::map<ChildId, Child> children;
  ChildId nextId = 0;

  static void Close(Child& child) {
    if (child.process != nullptr) ::CloseHandle(child.process);
    if (child.job != nullptr) ::CloseHandle(child.job);
    child.process = child.job = nullptr;
  }

  static ProcessResult ResultOf(const Child& child) {
    ProcessResult result;
    DWORD code = 0;
    if (!::GetExitCodeProcess(child.process, &code)) {
      result.outcome = ProcessOutcome::kWaitFailed;
      return result;
    }
    result.outcome = child.killed ? child.why : ProcessOutcome::kExited;
    result.exitCode = static_cast<int>(code);
    return result;
  }
};

ChildSet::ChildSet() : state_(std::make_unique<State>()) {}

ChildSet::~ChildSet() {
  for (auto& [id, child] : state_->children) {
    ::TerminateJobObject(child.job, kEndedExitCode);
    ::WaitForSingleObject(child.process, INFINITE);
    State::Close(child);
  }
}

ChildSet::ChildId ChildSet::Start(const ChildLaunch& launch) {
  if (launch.argv.empty()) return kNoChild;
  // The program is named by its path, never looked up; a missing one is known before the start.
  std::string program = launch.argv[0];
  if (!launch.workingDirectory.empty() && program.find(':') == std::string::npos &&
      !(program.size() > 0 && (program[0] == '\\' || program[0] == '/')))
    program = launch.workingDirectory + "\\" + program;
  const DWORD attributes = ::GetFileAttributesA(program.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
    return kNoChild;

  State::Child child;
  // A job object of its own, so that ending the child ends whatever it started too; closing the
  // last handle to it (this set's end, however this process ends) ends them as well.
  child.job = ::CreateJobObjectA(nullptr, nullptr);
  if (child.job == nullptr) return kNoChild;
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  ::SetInformationJobObject(child.job, JobObjectExtendedLimitInformation, &limits, sizeof limits);

  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_SHOWDEFAULT;
  HANDLE input = INVALID_HANDLE_VALUE;
  HANDLE output = INVALID_HANDLE_VALUE;
  BOOL inherit = FALSE;
  if (!launch.outputPath.empty()) {
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    output = ::CreateFileA(launch.outputPath.c_str(), GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inheritable,
                           CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    input = ::CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                          OPEN_EXISTING, 0, nullptr);
    if (output == INVALID_HANDLE_VALUE || input == INVALID_HANDLE_VALUE) {
      if (output != INVALID_HANDLE_VALUE) ::CloseHandle(output);
      if (input != INVALID_HANDLE_VALUE) ::CloseHandle(input);
      ::CloseHandle(child.job);
      return kNoChild;
    }
    startup.dwFlags |= STARTF_USESTDHANDLES;
    startup.hStdInput = input;
    startup.hStdOutput = output;
    startup.hStdError = output;
    inherit = TRUE;
  }
  std::string commandLine = QuoteCommandLine(launch.argv);
  std::string environment = EnvironmentBlock(launch.environment);
  PROCESS_INFORMATION process{};
  // Suspended until it is in its job, so that nothing it starts escapes the job; a console
  // process group of its own, so that a Ctrl-C at this program's console reaches it only when
  // passed on (as Ctrl-Break, RequestStop).
  const BOOL created = ::CreateProcessA(
      program.c_str(), commandLine.data(), nullptr, nullptr, inherit,
      CREATE_SUSPENDED | CREATE_NEW_PROCESS_GROUP, environment.data(),
      launch.workingDirectory.empty() ? nullptr : launch.workingDirectory.c_str(), &startup, &process);
  if (output != INVALID_HANDLE_VALUE) ::CloseHandle(output);
  if (input != INVALID_HANDLE_VALUE) ::CloseHandle(input);
  if (!created) {
    ::CloseHandle(child.job);
    return kNoChild;
  }
  ::AssignProcessToJobObject(child.job, process.hProcess);
  ::ResumeThread(process.hThread);
  ::CloseHandle(process.hThread);
  child.process = process.hProcess;
  child.processId = process.dwProcessId;
  const ChildId id = state_->nextId++;
  state_->children.emplace(id, child);
  return id;
}

void ChildSet::CollectEnded(std::vector<Ended>* ended) {
  for (auto it = state_->children.begin(); it != state_->children.end();) {
    if (::WaitForSingleObject(it->second.process, 0) == WAIT_OBJECT_0) {
      ended->push_back(Ended{it->first, State::ResultOf(it->second)});
      State::Close(it->second);
      it = state_->children.erase(it);
    } else {
      ++it;
    }
  }
}

void ChildSet::SleepUntilChange(int leftMs, bool wakeOnStop) {
  const DWORD left = leftMs < 0 ? INFINITE : static_cast<DWORD>(leftMs);
  std::vector<HANDLE> handles;
  for (const auto& [id, child] : state_->children) handles.push_back(child.process);
  if (wakeOnStop) {
    const std::intptr_t wake = InterruptWakeHandle();
    if (wake != -1) handles.push_back(reinterpret_cast<HANDLE>(wake));
  }
  if (handles.size() <= MAXIMUM_WAIT_OBJECTS) {
    ::WaitForMultipleObjects(static_cast<DWORD>(handles.size()), handles.data(), FALSE, left);
  } else {
    // More children than one wait takes: look at them every 10 ms.
    ::Sleep(left < 10 ? left : 10);
  }
}

bool ChildSet::RequestStop(ChildId id) {
  auto it = state_->children.find(id);
  if (it == state_->children.end()) return false;
  // The child leads a console process group of its own; Ctrl-Break is the event a group gets.
  return ::GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, it->second.processId) != 0;
}

void ChildSet::Kill(ChildId id, ProcessOutcome why) {
  auto it = state_->children.find(id);
  if (it == state_->children.end()) return;
  ::TerminateJobObject(it->second.job, kEndedExitCode);
  // A child that could not be put into its job is ended by itself.
  ::TerminateProcess(it->second.process, kEndedExitCode);
  if (!it->second.killed) {
    it->second.killed = true;
    it->second.why = why;
  }
}

std::size_t ChildSet::Running() const { return state_->children.size(); }

const char* ArchiverProgram() { return "..\\zip.exe"; }

}  // namespace kestrov::platform
