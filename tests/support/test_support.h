// Helpers shared by the tests: temporary installations, running the built programs.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace kestrov::test {

// A fresh directory under the system's temp folder, removed with everything in it at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  // The path of `name` inside the directory.
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

std::string ReadFile(const std::string& path);

// The lines of a text whose lines end in CR LF (the terminal's command channel, a capture of it);
// a last line without its CR LF counts too.
std::vector<std::string> CrLfLines(const std::string& text);

// The bytes of one member of a zip archive, read by the system's unzip (a text saying that unzip
// failed otherwise).
std::string ZipMember(const std::string& archive, const std::string& member);
// The member names of a zip archive, one per line, as unzip lists them.
std::string ZipNames(const std::string& archive);
void WriteFile(const std::string& path, const std::string& bytes);
bool FileExists(const std::string& path);

// The folders an installation has around the program's working directory
// (root/Quarvelon_php/log, root/Files, root/zusatzmodule, root/bin/run as the working directory).
struct Installation {
  std::string root;
  std::string workDir;
  std::string logPath;     // the communication log
  std::string backupPath;  // its rotation target
  std::string configPath;  // Quarvelon.Ini
};
Installation MakeInstallation(const std::string& root);

// Path of a program built beside the main one ("kestrov", "kestrov-termsim", ...); on Windows
// with ".exe" (and "kestrov" is "Kestrov.exe").
std::string BuiltProgram(const std::string& name);

// The command that runs a program under test: the build's own `builtName` unless the environment
// variable names another, as the words of its command separated by ';' with the program last,
// after whatever runs it (a Windows build's program under Wine: "/usr/lib/wine/wine64;
// build-win/Kestrov.exe").
std::vector<std::string> CommandUnderTest(const char* variable, const std::string& builtName);

struct ProgramResult {
  int exitStatus = -1;  // the process's exit status (low 8 bits of the result code)
  int signal = 0;       // the signal that ended the process, 0 when it exited
  int resultCode = -1;  // the full result code from KESTROV_RESULT_FILE, or -1 when none
  std::string out;      // standard output, bytes as written
  std::string err;      // standard error
};

// Runs a program to its end in `workDir` with extra environment variables (added to this
// process's environment) and `input` on its standard input. The kestrov result file is set up
// automatically. On Windows the exit status is the whole exit code. `whileRunning`, when given,
// is called with the process id once the program has started (to signal it, say).
ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                         const std::string& workDir,
                         const std::map<std::string, std::string>& env = {},
                         int timeoutSeconds = 60, const std::string& input = "",
                         const std::function<void(int pid)>& whileRunning = {});

// Whether this platform's console programs write text mode, where every LF goes out as CR LF
// (Windows), as the callers of the installations read them.
#ifdef _WIN32
inline constexpr bool kConsoleTextMode = true;
#else
inline constexpr bool kConsoleTextMode = false;
#endif

// What a program wrote to its console or error stream with the line end read back to LF when it
// wrote text mode (`textMode`); a bare LF there is a test failure.
std::string ConsoleText(const std::string& written, bool textMode = kConsoleTextMode);

// A background process (the terminal simulator, for example), killed when this goes away.
class BackgroundProcess {
 public:
  BackgroundProcess(const std::string& program, const std::vector<std::string>& args,
                    const std::string& workDir = ".");
  ~BackgroundProcess();
  BackgroundProcess(const BackgroundProcess&) = delete;
  BackgroundProcess& operator=(const BackgroundProcess&) = delete;
  bool running() const;
  // Stops the process (SIGTERM, then SIGKILL; on Windows terminated) and waits for it.
  void Stop();

 private:
#ifdef _WIN32
  void* process_ = nullptr;  // the process handle
#else
  int pid_ = -1;
#endif
};

// Sets (`value` not null) or removes an environment variable of this process; with `TZ`, the
// C runtime reads the zone again.
void SetEnv(const std::string& name, const char* value);

// Waits until `path` exists, at most `timeoutMs`. Returns whether it does.
bool WaitForFile(const std::string& path, int timeoutMs);

// A loopback address of its own for each call in this process (127.a.b.c), so that tests
// talking to port 5010 can run in parallel.
std::string UniqueLoopbackAddress();

// `count` (at most 250) consecutive loopback addresses of their own in this process, for a
// simulator that stands for many terminals (kestrov-termsim --terminals).
std::vector<std::string> UniqueLoopbackBlock(int count);

}  // namespace kestrov::test
