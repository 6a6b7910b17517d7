#include "test_support.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace kestrov::test {

namespace fs = std::filesystem;

TempDir::TempDir() {
  std::string pattern = (fs::temp_directory_path() / "kestrov-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void WriteFile(const std::string& path, const std::string& bytes) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

bool FileExists(const std::string& path) { return fs::exists(path); }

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

std::string BuiltProgram(const std::string& name) {
  const char* dir = std::getenv("KESTROV_BUILD_DIR");
  return std::string(dir != nullptr ? dir : KESTROV_BINARY_DIR) + "/" + name;
}

namespace {

std::vector<char*> Argv(const std::string& program, const std::vector<std::string>& args,
                        std::vector<std::string>& storage) {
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
                         int timeoutSeconds, const std::function<void(int pid)>& whileRunning) {
  TempDir scratch;
  std::string outPath = scratch.path() + "/out", errPath = scratch.path() + "/err";
  std::string resultPath = scratch.path() + "/result";
  std::vector<std::string> storage;
  std::vector<char*> argv = Argv(program, args, storage);
  pid_t pid = fork();
  if (pid == 0) {
    int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int in = open("/dev/null", O_RDONLY);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    // A test run in the background inherits SIGINT (and under nohup SIGHUP) ignored; the
    // program under test starts as it would from a terminal.
    signal(SIGINT, SIG_DFL);
    signal(SIGHUP, SIG_DFL);
    setenv("KESTROV_RESULT_FILE", resultPath.c_str(), 1);
    for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
    if (chdir(workDir.c_str()) != 0) _exit(126);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  ProgramResult result;
  if (whileRunning) whileRunning(static_cast<int>(pid));
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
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

bool BackgroundProcess::running() const { return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0; }

void BackgroundProcess::Stop() {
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

bool WaitForFile(const std::string& path, int timeoutMs) {
  for (int waited = 0; waited <= timeoutMs; waited += 10) {
    if (fs::exists(path)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

std::string UniqueLoopbackAddress() {
  static std::atomic<int> next{0};
  int n = next++;
  // Spread by process id so that test binaries running side by side pick different addresses.
  int pid = static_cast<int>(getpid());
  return "127." + std::to_string(1 + pid % 200) + "." + std::to_string((pid / 200) % 250 + 1) +
         "." + std::to_string(2 + n % 250);
}

}  // namespace kestrov::test
