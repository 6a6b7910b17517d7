/*
 * Gives the tests scratch folders, file helpers, a laid-out installation tree and two ways to run
 * the built programs: to completion with captured output, or in the background. RunProgram and
 * BackgroundProcess have one body per platform. Windows starts the child through CreateProcess
 * with inheritable file handles and a rebuilt environment block, while POSIX forks, moves
 * descriptors and execs. RunProgram passes standard input, output, error and the result file
 * through files in its own TempDir and reads them back once the child has ended or been killed.
 * The loopback helpers share one mutex-guarded counter per process, and the process id spreads the
 * addresses further.
 */
#include "test_support.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <process.h>
#include <windows.h>

#include <cctype>
#include <random>
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace kestrov::test {

namespace fs = std::filesystem;

// On Windows up to 100 random names are tried. create_directory returns false for a folder that
// already exists, so an existing folder is never taken over. Elsewhere mkdtemp fills in the XXXXXX
// and creates the folder. Either way a failure throws, so a constructed TempDir has a path.
TempDir::TempDir() {
#ifdef _WIN32
  // No mkdtemp: a random name, taken only if the folder did not exist before.
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    char name[32];
    std::snprintf(name, sizeof name, "kestrov-test-%08x", static_cast<unsigned>(random()));
    fs::path candidate = fs::temp_directory_path() / name;
    std::error_code ec;
    if (fs::create_directory(candidate, ec)) {
      // generic_string gives forward slashes, matching the "/" that File() and the callers append.
      path_ = candidate.generic_string();
      return;
    }
  }
  throw std::runtime_error("cannot create a temporary folder");
#else
  std::string pattern = (fs::temp_directory_path() / "kestrov-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
#endif
}

// Removal errors go into the error_code rather than being thrown from the destructor.
TempDir::~TempDir() {
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

// A file that cannot be opened reads as an empty string; RunProgram relies on this to treat an
// absent result file as no result.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void WriteFile(const std::string& path, const std::string& bytes) {
  // Parent folders are created first so a test can write straight into a nested path; trunc drops
  // any earlier content.
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

bool FileExists(const std::string& path) { return fs::exists(path); }

// Only folders are created; the log, backup and config paths are just named, so each test decides
// whether those files exist.
Installation MakeInstallation(const std::string& root) {
  Installation inst;
  inst.root = root;
  inst.workDir = root + "/bin/run";
  inst.logPath = root + "/Quarvelon_php/log/ZoraRirmLog.txt";
  inst.backupPath = root + "/Quarvelon_php/log/ZoraRirmLog.bak";
  inst.configPath = root + "/Files/Quarvelon.Ini";
  fs::create_directories(inst.workDir);
  fs::create_directories(root + "/Quarvelon_php/log");
  fs::create_directories(root + "/Files");
  fs::create_directories(root + "/zusatzmodule");
  return inst;
}

// KESTROV_BUILD_DIR in the environment overrides the compile-time KESTROV_BINARY_DIR. On Windows
// only "kestrov" changes its case; "kestrov-termsim" becomes "kestrov-termsim.exe".
std::string BuiltProgram(const std::string& name) {
  const char* dir = std::getenv("KESTROV_BUILD_DIR");
#ifdef _WIN32
  std::string file = (name == "kestrov" ? std::string("Kestrov") : name) + ".exe";
#else
  const std::string& file = name;
#endif
  return std::string(dir != nullptr ? dir : KESTROV_BINARY_DIR) + "/" + file;
}

// An unset or empty variable falls back to the build's own program; otherwise empty words are
// dropped, so "wine;;prog;" gives {"wine", "prog"}.
std::vector<std::string> CommandUnderTest(const char* variable, const std::string& builtName) {
  const char* given = std::getenv(variable);
  if (given == nullptr || *given == '\0') return {BuiltProgram(builtName)};
  std::vector<std::string> command;
  std::istringstream parts(given);
  for (std::string part; std::getline(parts, part, ';');) {
    if (!part.empty()) command.push_back(part);
  }
  return command;
}

#ifdef _WIN32

namespace {

// One argument as the C runtime's command-line parser splits it again.
std::string QuoteArgument(const std::string& arg) {
  // An argument with no blank, tab, newline, vertical tab or quote passes as it is; an empty one
  // is still quoted so that it survives as an argument.
  if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string::npos) return arg;
  std::string quoted = "\"";
  for (size_t i = 0;; ++i) {
    size_t backslashes = 0;
    while (i < arg.size() && arg[i] == '\\') {
      ++i;
      ++backslashes;
    }
    if (i == arg.size()) {
      quoted.append(backslashes * 2, '\\');
      break;
    }
    if (arg[i] == '"') {
      quoted.append(backslashes * 2 + 1, '\\');
    } else {
      quoted.append(backslashes, '\\');
    }
    quoted += arg[i];
  }
  return quoted + "\"";
}

std::string CommandLine(const std::string& program, const std::vector<std::string>& args) {
  std::string line = QuoteArgument(program);
  for (const std::string& arg : args) line += " " + QuoteArgument(arg);
  return line;
}

// Used only to compare variable names, which Windows treats case-insensitively.
std::string UpperCase(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// This process's environment with `env` added or replacing (names compare case-insensitively),
// as the block CreateProcess takes.
std::string EnvironmentBlock(const std::map<std::string, std::string>& env) {
  // The key is the upper-cased name and the value is the finished NAME=value entry, keeping the
  // caller's spelling.
  std::map<std::string, std::string> overrides;
  for (const auto& [name, value] : env) overrides[UpperCase(name)] = name + "=" + value;
  std::string block;
  if (char* strings = GetEnvironmentStringsA()) {
    for (const char* entry = strings; *entry != '\0'; entry += std::strlen(entry) + 1) {
      std::string text(entry);
      size_t equals = text.find('=', 1);  // "=C:=C:\dir" entries start with '='
      // An inherited entry is dropped when the caller overrides its name in any case; for example,
      // an override of Path removes PATH.
      if (overrides.count(UpperCase(text.substr(0, equals))) == 0) block += text + '\0';
    }
    FreeEnvironmentStringsA(strings);
  }
  // Overrides follow the inherited entries, each NUL-terminated, and the extra NUL returned below
  // ends the block.
  for (const auto& [name, entry] : overrides) block += entry + '\0';
  return block + '\0';
}

// TRUE in the security attributes makes the handle inheritable, which the child needs to receive
// it as a standard handle. Writing creates or truncates the file; reading requires an existing
// one.
HANDLE OpenInherited(const std::string& path, bool write) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  return CreateFileA(path.c_str(), write ? GENERIC_WRITE : GENERIC_READ,
                     FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                     write ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Starts `program`; false when it could not be started.
bool Start(const std::string& program, const std::vector<std::string>& args,
           const std::string& workDir, const std::map<std::string, std::string>& env, HANDLE in,
           HANDLE out, HANDLE err, PROCESS_INFORMATION* info) {
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  // STARTF_USESTDHANDLES makes the child use the three given handles instead of the console's.
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in;
  startup.hStdOutput = out;
  startup.hStdError = err;
  std::string line = CommandLine(program, args);
  std::string block = EnvironmentBlock(env);
  // The program path goes both in the application name and at the front of the command line, so it
  // is not searched for and the child still sees it as its first argument. The line is passed as a
  // writable buffer.
  return CreateProcessA(program.c_str(), line.data(), nullptr, nullptr, TRUE, 0, block.data(),
                        workDir.c_str(), &startup, info) != 0;
}

}  // namespace

ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                         const std::string& workDir, const std::map<std::string, std::string>& env,
                         int timeoutSeconds, const std::string& input,
                         const std::function<void(int pid)>& whileRunning) {
  TempDir scratch;
  std::string outPath = scratch.path() + "/out", errPath = scratch.path() + "/err";
  std::string resultPath = scratch.path() + "/result";
  std::string inPath = scratch.path() + "/in";
  // The input file is written even when empty, so the child's standard input ends at once instead
  // of reading the test's console.
  WriteFile(inPath, input);
  std::map<std::string, std::string> fullEnv = env;
  // emplace leaves a caller-given KESTROV_RESULT_FILE in place.
  fullEnv.emplace("KESTROV_RESULT_FILE", resultPath);
  ProgramResult result;
  HANDLE in = OpenInherited(inPath, false);
  HANDLE out = OpenInherited(outPath, true);
  HANDLE err = OpenInherited(errPath, true);
  PROCESS_INFORMATION info{};
  bool started = Start(program, args, workDir, fullEnv, in, out, err, &info);
  // The child holds its own inherited copies, so the parent's handles are closed whether or not
  // Start succeeded.
  CloseHandle(in);
  CloseHandle(out);
  CloseHandle(err);
  if (started) {
    // whileRunning runs before the wait begins, so its time counts against the timeout.
    if (whileRunning) whileRunning(static_cast<int>(info.dwProcessId));
    DWORD limit = static_cast<DWORD>(timeoutSeconds) * 1000;
    if (WaitForSingleObject(info.hProcess, limit) == WAIT_TIMEOUT) {
      // On timeout the process is ended and waited for, but exitStatus stays -1, which tells a
      // timeout apart from a real exit code 259.
      TerminateProcess(info.hProcess, 259);
      WaitForSingleObject(info.hProcess, INFINITE);
    } else {
      DWORD code = 0;
      if (GetExitCodeProcess(info.hProcess, &code)) result.exitStatus = static_cast<int>(code);
    }
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
  } else {
    // The start error comes first in err, followed by whatever the err file holds.
    result.err = "cannot start " + program + ": error " + std::to_string(GetLastError());
  }
  // The output files are read only after the process has ended, so they hold everything it wrote.
  result.out = ReadFile(outPath);
  result.err += ReadFile(errPath);
  std::string code = ReadFile(resultPath);
  // The result file holds the full code: "300" gives resultCode 300, while POSIX reports
  // exitStatus 300 & 255 = 44.
  if (!code.empty()) result.resultCode = std::atoi(code.c_str());
  return result;
}

BackgroundProcess::BackgroundProcess(const std::string& program,
                                     const std::vector<std::string>& args,
                                     const std::string& workDir) {
  // Standard input and output share one writable NUL handle; standard error stays this process's
  // own.
  HANDLE null = OpenInherited("NUL", true);
  PROCESS_INFORMATION info{};
  if (Start(program, args, workDir, {}, null, null, GetStdHandle(STD_ERROR_HANDLE), &info)) {
    CloseHandle(info.hThread);
    // process_ stays null when the start failed, which makes running() false and Stop() a no-op.
    process_ = info.hProcess;
  }
  CloseHandle(null);
}

BackgroundProcess::~BackgroundProcess() { Stop(); }

bool BackgroundProcess::running() const {
  return process_ != nullptr && WaitForSingleObject(process_, 0) == WAIT_TIMEOUT;
}

void BackgroundProcess::Stop() {
  if (process_ == nullptr) return;
  // Windows has no polite stop for a console program that is not ours to signal.
  TerminateProcess(process_, 1);
  // Waits up to 10 seconds for the terminated process, then drops the handle either way.
  WaitForSingleObject(process_, 10000);
  CloseHandle(process_);
  process_ = nullptr;
}

#else

namespace {

std::vector<char*> Argv(const std::string& program, const std::vector<std::string>& args,
                        std::vector<std::string>& storage) {
  // storage owns the strings that argv points into, so it must outlive execv. argv[0] is the
  // program path, and the array ends with the null that execv needs.
  storage.clear();
  storage.push_back(program);
  storage.insert(storage.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& s : storage) argv.push_back(s.data());
  argv.push_back(nullptr);
  return argv;
}

}  // namespace

ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                         const std::string& workDir, const std::map<std::string, std::string>& env,
                         int timeoutSeconds, const std::string& input,
                         const std::function<void(int pid)>& whileRunning) {
  TempDir scratch;
  std::string outPath = scratch.path() + "/out", errPath = scratch.path() + "/err";
  std::string resultPath = scratch.path() + "/result";
  std::string inPath = scratch.path() + "/in";
  WriteFile(inPath, input);
  std::vector<std::string> storage;
  std::vector<char*> argv = Argv(program, args, storage);
  pid_t pid = fork();
  if (pid == 0) {
    // The files are created with mode 0600, then moved onto descriptors 0, 1 and 2.
    int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int in = open(inPath.c_str(), O_RDONLY);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    // A test run in the background inherits SIGINT (and under nohup SIGHUP) ignored; the
    // program under test starts as it would from a terminal.
    signal(SIGINT, SIG_DFL);
    signal(SIGHUP, SIG_DFL);
    // The result file is set before the caller's variables, so a caller-given value wins.
    setenv("KESTROV_RESULT_FILE", resultPath.c_str(), 1);
    for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
    // Exit codes 126 and 127 tell a bad workDir apart from a failed exec. _exit skips the atexit
    // handlers and stdio buffers copied from the test process.
    if (chdir(workDir.c_str()) != 0) _exit(126);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  ProgramResult result;
  // whileRunning is called right after fork, possibly before the child has reached execv.
  if (whileRunning) whileRunning(static_cast<int>(pid));
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  int status = 0;
  // Polls every 5 ms; with a 60 s limit the child is killed after about 60 s, giving signal 9 and
  // exitStatus -1.
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // An exit sets exitStatus and leaves signal at 0; a killed child leaves exitStatus at -1 and
  // sets signal.
  if (WIFEXITED(status)) result.exitStatus = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  result.out = ReadFile(outPath);
  result.err = ReadFile(errPath);
  std::string code = ReadFile(resultPath);
  if (!code.empty()) result.resultCode = std::atoi(code.c_str());
  return result;
}

BackgroundProcess::BackgroundProcess(const std::string& program,
                                     const std::vector<std::string>& args,
                                     const std::string& workDir) {
  std::vector<std::string> storage;
  std::vector<char*> argv = Argv(program, args, storage);
  // The child points standard input and output at /dev/null and keeps standard error.
  pid_ = fork();
  if (pid_ == 0) {
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    if (chdir(workDir.c_str()) != 0) _exit(126);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
}

BackgroundProcess::~BackgroundProcess() { Stop(); }

// WNOHANG returns 0 while the child lives; once it has ended, this call reaps it.
bool BackgroundProcess::running() const { return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0; }

void BackgroundProcess::Stop() {
  // Sends SIGTERM first and polls up to 200 times 10 ms (2 s) before SIGKILL. Setting pid_ to -1
  // makes later calls to Stop and running no-ops.
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  for (int i = 0; i < 200; ++i) {
    if (waitpid(pid_, nullptr, WNOHANG) != 0) {
      pid_ = -1;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

#endif  // _WIN32

// In binary mode the bytes come back unchanged. In text mode a CR before LF is dropped, a lone CR
// is kept, and a bare LF is kept but fails the test: "a\r\nb\n" gives "a\nb\n" and a failure at
// byte 4.
std::string ConsoleText(const std::string& written, bool textMode) {
  if (!textMode) return written;
  std::string text;
  for (size_t i = 0; i < written.size(); ++i) {
    if (written[i] == '\r' && i + 1 < written.size() && written[i + 1] == '\n') continue;
    if (written[i] == '\n' && (i == 0 || written[i - 1] != '\r'))
      ADD_FAILURE() << "a bare LF at byte " << i << " of the console text";
    text += written[i];
  }
  return text;
}

// Splits on CR LF only, so a lone LF stays inside its line. "a\r\nb" gives {"a", "b"}, "a\r\n"
// gives {"a"}, and "\r\n\r\n" gives {"", ""}.
std::vector<std::string> CrLfLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find("\r\n", pos);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(pos, end - pos));
    pos = end + 2;
  }
  return lines;
}

std::string ZipMember(const std::string& archive, const std::string& member) {
  // -p writes the member's bytes to standard output, which RunProgram captures.
  ProgramResult r = RunProgram("/usr/bin/unzip", {"-p", archive, member}, ".");
  return r.exitStatus == 0 ? r.out : "<unzip failed: " + r.err + ">";
}

std::string ZipNames(const std::string& archive) {
  // -Z1 lists only the member names, one per line.
  ProgramResult r = RunProgram("/usr/bin/unzip", {"-Z1", archive}, ".");
  return r.exitStatus == 0 ? r.out : "<unzip failed: " + r.err + ">";
}

void SetEnv(const std::string& name, const char* value) {
#ifdef _WIN32
  _putenv_s(name.c_str(), value != nullptr ? value : "");  // an empty value removes it
  // _tzset runs only after a change to TZ, so later time conversions in this process use the new
  // zone.
  if (name == "TZ") _tzset();
#else
  if (value != nullptr) {
    setenv(name.c_str(), value, 1);
  } else {
    unsetenv(name.c_str());
  }
  if (name == "TZ") tzset();
#endif
}

// Checks every 10 ms: with timeoutMs 25 it looks at 0, 10 and 20 ms, and with 0 it looks once.
bool WaitForFile(const std::string& path, int timeoutMs) {
  for (int waited = 0; waited <= timeoutMs; waited += 10) {
    if (fs::exists(path)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

namespace {

// Hands out `count` consecutive numbers of this process's loopback addresses (at most 250 per
// cycle, a block never crossing the end of one); the first of them.
int ReserveLoopbackNumbers(int count) {
  // The function-local statics are shared by every thread; the mutex gives concurrent callers
  // distinct numbers.
  static std::mutex mutex;
  static int next = 0;
  std::lock_guard<std::mutex> lock(mutex);
  // When the block would not fit before the next multiple of 250, the counter skips ahead: with
  // next 248 and count 5, it returns 250 and next becomes 255.
  if (next % 250 + count > 250) next += 250 - next % 250;
  int first = next;
  next += count;
  return first;
}

std::string LoopbackAddress(int n) {
  // Spread by process id so that test binaries running side by side pick different addresses.
#ifdef _WIN32
  int pid = _getpid();
#else
  int pid = static_cast<int>(getpid());
#endif
  // For pid 12345 and n 0: 12345 % 200 = 145 gives 146, 12345 / 200 = 61 gives 62, and 2 + 0 gives
  // 2, so the address is 127.146.62.2. The last byte runs from 2 to 251.
  return "127." + std::to_string(1 + pid % 200) + "." + std::to_string((pid / 200) % 250 + 1) +
         "." + std::to_string(2 + n % 250);
}

}  // namespace

std::string UniqueLoopbackAddress() { return LoopbackAddress(ReserveLoopbackNumbers(1)); }

std::vector<std::string> UniqueLoopbackBlock(int count) {
  // The reserved numbers stay within one cycle of 250, so the last bytes of the block are
  // consecutive and never wrap.
  const int first = ReserveLoopbackNumbers(count);
  std::vector<std::string> addresses;
  for (int i = 0; i < count; ++i) addresses.push_back(LoopbackAddress(first + i));
  return addresses;
}

}  // namespace kestrov::test
